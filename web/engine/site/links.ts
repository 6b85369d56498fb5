// Addresses of one site as the crawl counts them: one page is one key, however a link writes it
// (relative, with a fragment, with tracking parameters), and the site it belongs to.

import { host, tryUrl } from '../../frame/url';

// Parameters that mark where a visitor came from, never which page they see.
const TRACKING_NAMES = 'utm_[a-z]+|gclid|fbclid|msclkid|mc_cid|mc_eid|_ga';
const TRACKING = new RegExp(`^(?:${TRACKING_NAMES})$`, 'i');
// Whether a query may lose anything: an empty parameter or a tracking name (which runs to "=",
// "&" or the end). A match in the path only costs the slower way.
const MAY_DROP = new RegExp(`[?&](?:&|$|(?:${TRACKING_NAMES})(?=[=&]|$))`, 'i');

/** A link target as the crawl counts it: its page key and the site that key belongs to. */
export interface PageTarget {
  key: string;
  site: string;
}

// A root-relative path of plain characters: the URL parser would change none of them, and
// neither dot segments nor a second slash (another host) can occur. Thousands of these per page
// are most of a page's links; joining them to the base's origin saves a parse each.
const PLAIN_PATH = /^\/(?![/.])(?:[\w\-~,;:@!$*+=]|\/(?!\.)|\.)*(?:\?[\w\-.~/,;:@!$*+=&?]*)?$/;

// An absolute http(s) address already written as the URL parser would write it back: a lower-case
// name (no IDNA label, not ending in a number, which the parser reads as an IPv4 address), no port,
// user or backslash; its path is then checked as a plain path. Links to other sites are mostly such.
const PLAIN_ABSOLUTE = /^https?:\/\/((?:[a-z0-9-]+\.)*[a-z][a-z0-9-]*)(\/.*)?$/;

// The base address as read once: whether it parses at all (an absolute link needs that too) and,
// for an http(s) base, its origin and site for the plain paths.
let lastBase = '';
let lastRead: { valid: boolean; origin: { origin: string; site: string } | null } = { valid: false, origin: null };
function readBase(base: string): typeof lastRead {
  if (base !== lastBase) {
    const u = tryUrl(base);
    // With a user name in the base, the joined address would carry it too.
    lastRead = {
      valid: u !== null,
      origin: u && (u.protocol === 'http:' || u.protocol === 'https:') && !u.username && !u.password
        ? { origin: u.origin, site: siteOfUrl(u) } : null,
    };
    lastBase = base;
  }
  return lastRead;
}

/** The page key of an address without its fragment: only tracking parameters are dropped. */
function withoutTracking(noHash: string): string {
  const q = noHash.indexOf('?');
  if (q < 0 || !MAY_DROP.test(noHash)) return noHash;
  // Re-written only by dropping parts, so the site's own encoding of the query stays as it is.
  const kept = noHash.slice(q + 1).split('&').filter(p => p && !TRACKING.test(p.split('=')[0]));
  return kept.length ? noHash.slice(0, q + 1) + kept.join('&') : noHash.slice(0, q);
}

/** The page key of a link target and its site, from one reading of the address; null as for `pageKey`. */
export function pageTarget(href: string, base: string): PageTarget | null {
  const raw = href.trim();
  const first = raw.charCodeAt(0);
  if (first === 47 /* "/" */ || first === 104 /* "h" */) {
    const hash = raw.indexOf('#');
    const noHash = hash < 0 ? raw : raw.slice(0, hash);
    if (first === 47) {
      const b = PLAIN_PATH.test(noHash) ? readBase(base).origin : null;
      if (b) return { key: withoutTracking(b.origin + noHash), site: b.site };
    } else {
      const m = PLAIN_ABSOLUTE.exec(noHash);
      if (m && !/(?:^|\.)xn--/.test(m[1]) && (m[2] === undefined || PLAIN_PATH.test(m[2])) && readBase(base).valid) {
        return { key: withoutTracking(m[2] === undefined ? noHash + '/' : noHash), site: m[1].replace(/^www\./, '') };
      }
    }
  }
  if (/^(#|javascript:|mailto:|tel:|data:)/i.test(raw)) return null;
  const u = tryUrl(raw, base);
  if (!u || (u.protocol !== 'http:' && u.protocol !== 'https:')) return null;
  // In a serialised address "#" starts the fragment and the first "?" the query; neither occurs before.
  const [noHash] = u.href.split('#', 1);
  return { key: withoutTracking(noHash), site: siteOfUrl(u) };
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
