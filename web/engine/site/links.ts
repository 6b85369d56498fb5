// Addresses of one site as the crawl counts them: one page is one key, however a link writes it
// (relative, with a fragment, with tracking parameters), and the site it belongs to.

import { host, tryUrl } from '../../frame/url';

// Parameters that mark where a visitor came from, never which page they see.
const TRACKING = /^(utm_[a-z]+|gclid|fbclid|msclkid|mc_cid|mc_eid|_ga)$/i;

/** The page key of a link target: absolute, http(s) only, no fragment, no tracking parameters; null otherwise. */
export function pageKey(href: string, base: string): string | null {
  const raw = href.trim();
  if (/^(#|javascript:|mailto:|tel:|data:)/i.test(raw)) return null;
  const u = tryUrl(raw, base);
  if (!u || (u.protocol !== 'http:' && u.protocol !== 'https:')) return null;
  // In a serialised address "#" starts the fragment and the first "?" the query; neither occurs before.
  const [noHash] = u.href.split('#', 1);
  const q = noHash.indexOf('?');
  if (q < 0) return noHash;
  // Re-written only by dropping parts, so the site's own encoding of the query stays as it is.
  const kept = noHash.slice(q + 1).split('&').filter(p => p && !TRACKING.test(p.split('=')[0]));
  return kept.length ? noHash.slice(0, q + 1) + kept.join('&') : noHash.slice(0, q);
}

/** The site an address belongs to: its host without a leading "www.", with a port other than the default. */
export function siteOf(address: string): string {
  const u = tryUrl(address);
  return u ? u.hostname.replace(/^www\./, '') + (u.port ? ':' + u.port : '') : host(address);
}

/** Whether an address belongs to the site; another port on the same machine is another server. */
export function onSite(address: string, site: string): boolean {
  return siteOf(address) === site;
}
