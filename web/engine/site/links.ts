// Addresses of one site as the crawl counts them: one page is one key, however a link writes it
// (relative, with a fragment, with tracking parameters), and the site it belongs to.

import { host, tryUrl } from '../../frame/url';

// Parameters that mark where a visitor came from, never which page they see.
const TRACKING = /^(utm_[a-z]+|gclid|fbclid|msclkid|mc_cid|mc_eid|_ga)$/i;

/** A link target as the crawl counts it: its page key and the site that key belongs to. */
export interface PageTarget {
  key: string;
  site: string;
}

/** The page key of a link target and its site, from one reading of the address; null as for `pageKey`. */
export function pageTarget(href: string, base: string): PageTarget | null {
  const raw = href.trim();
  if (/^(#|javascript:|mailto:|tel:|data:)/i.test(raw)) return null;
  const u = tryUrl(raw, base);
  if (!u || (u.protocol !== 'http:' && u.protocol !== 'https:')) return null;
  const site = siteOfUrl(u);
  // In a serialised address "#" starts the fragment and the first "?" the query; neither occurs before.
  const [noHash] = u.href.split('#', 1);
  const q = noHash.indexOf('?');
  if (q < 0) return { key: noHash, site };
  // Re-written only by dropping parts, so the site's own encoding of the query stays as it is.
  const kept = noHash.slice(q + 1).split('&').filter(p => p && !TRACKING.test(p.split('=')[0]));
  return { key: kept.length ? noHash.slice(0, q + 1) + kept.join('&') : noHash.slice(0, q), site };
}

/** The page key of a link target: absolute, http(s) only, no fragment, no tracking parameters; null otherwise. */
export function pageKey(href: string, base: string): string | null {
  return pageTarget(href, base)?.key ?? null;
}

const siteOfUrl = (u: URL) => u.hostname.replace(/^www\./, '') + (u.port ? ':' + u.port : '');

/** The site an address belongs to: its host without a leading "www.", with a port other than the default. */
export function siteOf(address: string): string {
  const u = tryUrl(address);
  return u ? siteOfUrl(u) : host(address);
}

/** Whether an address belongs to the site; another port on the same machine is another server. */
export function onSite(address: string, site: string): boolean {
  return siteOf(address) === site;
}
