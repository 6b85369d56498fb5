// The Google position search as pure rules: the reply's results as entries, the own position,
// the competitors chosen from them, the position texts and the cost estimate.

import { measureDe, nf } from '../frame/format';
import { host, tryUrl } from '../frame/url';
import type { SerpEntry } from './types';

/** A search for 100 results costs 2 credits; a credit counts 0.001 US dollars. */
export const CREDITS = 2;
export const USD_PER_CREDIT = 0.001;
export const MAX_RIVALS = 5;

// Directories, social networks and shops rank everywhere but are nobody's competitor.
const PORTALS = /wikipedia|youtube|facebook|instagram|linkedin|yelp|gelbeseiten|11880|dasoertliche|branchenbuch|google|amazon|ebay|tiktok|pinterest/;

// We ask for 100 results; a longer list is not what we asked for.
const MAX_RESULTS = 100;

function httpLink(v: unknown): string | null {
  const u = typeof v === 'string' ? tryUrl(v) : null;
  return u && (u.protocol === 'http:' || u.protocol === 'https:') ? u.href : null;
}

/**
 * SerpEntries from the reply's `organic`, in reply order. A result without an http(s) link is
 * dropped: it could be neither opened nor compared. A missing, zero or non-numeric position
 * becomes the result's place in the list.
 */
export function serpEntries(organic: unknown): SerpEntry[] {
  if (!Array.isArray(organic)) return [];
  const out: SerpEntry[] = [];
  organic.slice(0, MAX_RESULTS).forEach((r, i) => {
    if (typeof r !== 'object' || r === null) return;
    const link = httpLink((r as Record<string, unknown>).link);
    if (!link) return;
    const p = (r as Record<string, unknown>).position;
    const title = (r as Record<string, unknown>).title;
    out.push({
      pos: typeof p === 'number' && Number.isInteger(p) && p > 0 ? p : i + 1,
      title: typeof title === 'string' ? title : '',
      link,
      host: host(link),
    });
  });
  return out;
}

/** The first position held by the own host or one of its subdomains; none for an empty host. */
export function ownPosition(list: SerpEntry[], me: string): number | null {
  if (!me) return null;
  const hit = list.find(e => e.host === me || e.host.endsWith('.' + me));
  return hit ? hit.pos : null;
}

/** The links of the first five acceptable results: one per host, not the own host, no portals. */
export function pickRivals(list: SerpEntry[], me: string): string[] {
  const taken = new Set<string>();
  const links: string[] = [];
  for (const e of list) {
    if (links.length >= MAX_RIVALS) break;
    if (e.host === me || taken.has(e.host) || PORTALS.test(e.host)) continue;
    taken.add(e.host);
    links.push(e.link);
  }
  return links;
}

/** The line under the own position in the position card. */
export function posText(pos: number | null): string {
  if (pos === null) return 'Nicht in den Top 100 gefunden';
  if (pos <= 3) return 'Top 3 – stark!';
  if (pos <= 10) return 'Seite 1 bei Google';
  return `Seite ${Math.ceil(pos / 10)} – kaum jemand klickt so weit`;
}

/** The cost of one search in euros at `rate`, with exactly three decimals: 0,002. */
export function costText(rate: number): string {
  return measureDe(CREDITS * USD_PER_CREDIT * rate, 3);
}

/** The rate with at most three decimals and no trailing zeros: 0,92. */
export function rateText(rate: number): string {
  return nf(rate);
}
