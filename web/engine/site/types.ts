// The records of one site audit: each page as the crawl saw it, the redirects it met, the
// findings across pages and the site-wide score. Declared as shapes, like the analysis records,
// so the history keeps every field the audit writes.

import { arr, bool, dict, int, nul, num, obj, oneOf, opt, pair, str, type Infer } from '../shape';
import { FIELD, STATUS } from '../types';

const { url, text, texts, moment, percent } = FIELD;
const MANY = 1_000_000;

/** One page of the site: an address the crawl fetched (its final address after redirects). */
export const SITE_PAGE = obj({
  url,
  /** HTTP status of the final answer; 0 when there was no answer. */
  status: int(0, 999),
  /** German note: no answer, no HTML page, cut at the size limit; the empty text otherwise. */
  note: text,
  /** An HTML page that answered 2xx and went through the checks. */
  checked: bool,
  /** The service would not fetch it (not public): not checked, and not known to be broken. */
  refused: opt(bool),
  title: nul(text),
  desc: nul(text),
  noindex: bool,
  /** The canonical as a page key; null without one or when it is no web address. */
  canonical: nul(url),
  /** The canonical link as the page writes it, when it has one. */
  canonicalHref: opt(nul(text)),
  /** Score of the page's own checks; null when it was not checked. */
  score: nul(percent),
  /** Per category: the points reached and the points possible, so the site score can weigh every check. */
  pts: dict(pair(num(0)), 10),
  /** The most important open check (bad before warn, heavier first). */
  worst: nul(obj({ title: text, found: text, status: STATUS })),
  /** Distinct link targets on the site (page keys). */
  links: arr(url, 100_000),
  /** How the crawl came to it first. */
  via: oneOf('start', 'sitemap', 'link', 'canonical'),
  /** Clicks from the analysed page; null when it was reached through the sitemap alone. */
  depth: nul(num(0)),
});
export type SitePage = Infer<typeof SITE_PAGE>;

export const SITE_REDIRECT = obj({ from: url, to: url, hops: num(0) });
export type SiteRedirect = Infer<typeof SITE_REDIRECT>;

/** An image, script or style sheet of the site that could not be loaded. */
export const SITE_FILE = obj({
  url,
  /** HTTP status; 0 without an answer. */
  status: int(0, 999),
  note: text,
  /** The pages that load it, the first thousand. */
  refs: arr(url, 100_000),
  /** How many pages load it. */
  pages: num(0),
});
export type SiteFile = Infer<typeof SITE_FILE>;

export const SITE_FINDING = obj({
  id: str(200),
  status: STATUS,
  title: text,
  found: text,
  fix: text,
  gain: text,
  /** How `refs` are named in the card ("geladen von"); "verlinkt von" when absent. */
  refsLabel: opt(text),
  /** The pages concerned; `refs` are the pages that link to the one named. */
  items: arr(obj({ url, detail: text, refs: opt(arr(url, 100_000)) }), MANY),
});
export type SiteFinding = Infer<typeof SITE_FINDING>;

const ms = num();
export const CRAWL_TIMING = obj({
  /** From the click to the result. */
  wall: ms,
  /** Requests: from asking to the answer in hand (transfer, the service, the reply's JSON). */
  fetch: ms,
  /** Reading the pages: parse and extract. */
  parse: ms,
  /** The checks and the score of every page. */
  checks: ms,
  /** Telling the view about progress. */
  progress: ms,
  /** Findings, sorting and the rest after the last answer. */
  finish: ms,
});
export type CrawlTiming = Infer<typeof CRAWL_TIMING>;

export const SITE_AUDIT = obj({
  /** The analysed page's final address, where the crawl started. */
  start: url,
  /** The site of the start (host without "www.", port when not the default): the one the crawl stays on. */
  host: url,
  kw: text,
  at: moment,
  limit: num(0),
  pages: arr(SITE_PAGE, 100_000),
  redirects: arr(SITE_REDIRECT, 100_000),
  /** Page keys listed in the sitemap (same host only). */
  sitemap: arr(url, MANY),
  /** Sitemap pages and links that robots.txt shuts out; not fetched. */
  blocked: arr(url, MANY),
  /** Requests made for pages, a redirect's every hop one (sitemaps and files not counted). */
  requests: num(0),
  /** The site's images, scripts and style sheets: how many were checked, left unchecked (limit) or shut out by robots.txt, and the broken ones. */
  files: opt(obj({ checked: num(0), unchecked: num(0), blocked: num(0), broken: arr(SITE_FILE, MANY) })),
  /** Whether every known page was fetched: no limit reached, not cancelled. */
  complete: bool,
  /** Known addresses left unfetched at the page limit or the cap on known addresses. */
  unchecked: opt(num(0)),
  cancelled: bool,
  /** German notes on what was cut or skipped. */
  notes: texts,
  findings: arr(SITE_FINDING, 200),
  /** Site-wide score; null when no page could be checked. */
  score: nul(percent),
  /** Where the page's own time went, in milliseconds summed over the crawl (for benchmarks and bug reports). */
  timing: opt(CRAWL_TIMING),
});
export type SiteAudit = Infer<typeof SITE_AUDIT>;
