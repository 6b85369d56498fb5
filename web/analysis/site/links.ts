// Addresses of one site as the crawl counts them: one page is one key, however a link writes it
// (relative, with a fragment, with tracking parameters), and the link targets of a page.

import { host } from '../../frame/url';

// Parameters that mark where a visitor came from, never which page they see.
const TRACKING = /^(utm_[a-z]+|gclid|fbclid|msclkid|mc_cid|mc_eid|_ga)$/i;

/** The page key of a link target: absolute, http(s) only, no fragment, no tracking parameters; null otherwise. */
export function pageKey(href: string, base: string): string | null {
  const raw = href.trim();
  if (!raw || /^(#|javascript:|mailto:|tel:|data:)/i.test(raw)) return null;
  let u: URL;
  try {
    u = new URL(raw, base);
  } catch {
    return null;
  }
  if (u.protocol !== 'http:' && u.protocol !== 'https:') return null;
  u.hash = '';
  // Re-written only when something goes, so the site's own encoding of the query stays as it is.
  const params = [...u.searchParams];
  const kept = params.filter(([k]) => !TRACKING.test(k));
  if (kept.length !== params.length || !params.length) u.search = kept.length ? new URLSearchParams(kept).toString() : '';
  return u.href;
}

/** The site an address belongs to: its host without a leading "www.", with a port other than the default. */
export function siteOf(address: string): string {
  try {
    const u = new URL(address);
    return u.hostname.replace(/^www\./, '') + (u.port ? ':' + u.port : '');
  } catch {
    return host(address);
  }
}

/** Whether an address belongs to the site; another port on the same machine is another server. */
export function onSite(address: string, site: string): boolean {
  return siteOf(address) === site;
}

export interface PageLinks {
  /** Distinct targets on the site, in document order, at most `max`. */
  internal: string[];
  /** Distinct internal targets beyond `max`, counted only. */
  over: number;
}

/** The distinct link targets of a page that lie on the site; a base element is honoured, as browsers do. */
export function pageLinks(html: string, pageUrl: string, siteHost: string, max = 1000): PageLinks {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  let base = pageUrl;
  const baseHref = doc.querySelector('base[href]')?.getAttribute('href');
  if (baseHref) base = pageKey(baseHref, pageUrl) ?? pageUrl;
  const seen = new Set<string>();
  const internal: string[] = [];
  let over = 0;
  for (const a of doc.querySelectorAll('a[href], area[href]')) {
    const key = pageKey(a.getAttribute('href') ?? '', base);
    if (!key || seen.has(key) || !onSite(key, siteHost)) continue;
    seen.add(key);
    if (internal.length < max) internal.push(key);
    else over++;
  }
  return { internal, over };
}
