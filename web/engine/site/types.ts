// The records of one site audit: each page as the crawl saw it, the redirects it met, the
// findings across pages and the site-wide score.

import type { Status } from '../types';

/** One page of the site: an address the crawl fetched (its final address after redirects). */
export interface SitePage {
  url: string;
  /** HTTP status of the final answer; 0 when there was no answer. */
  status: number;
  /** German note: no answer, no HTML page, cut at the size limit; the empty text otherwise. */
  note: string;
  /** An HTML page that answered 2xx and went through the checks. */
  checked: boolean;
  /** The service would not fetch it (not public): not checked, and not known to be broken. */
  refused?: boolean;
  title: string | null;
  desc: string | null;
  noindex: boolean;
  /** The canonical as a page key; null without one or when it is no web address. */
  canonical: string | null;
  /** The canonical link as the page writes it, when it has one. */
  canonicalHref?: string | null;
  /** Score of the page's own checks; null when it was not checked. */
  score: number | null;
  /** Per category: the points reached and the points possible, so the site score can weigh every check. */
  pts: Record<string, [number, number]>;
  /** The most important open check (bad before warn, heavier first). */
  worst: { title: string; found: string; status: Status } | null;
  /** Distinct link targets on the site (page keys). */
  links: string[];
  /** How the crawl came to it first. */
  via: 'start' | 'sitemap' | 'link' | 'canonical';
  /** Clicks from the analysed page; null when it was reached through the sitemap alone. */
  depth: number | null;
}

export interface SiteRedirect {
  from: string;
  to: string;
  hops: number;
}

/** An image, script or style sheet of the site that could not be loaded. */
export interface SiteFile {
  url: string;
  /** HTTP status; 0 without an answer. */
  status: number;
  note: string;
  /** The pages that load it, the first thousand. */
  refs: string[];
  /** How many pages load it. */
  pages: number;
}

export interface SiteFinding {
  id: string;
  status: Status;
  title: string;
  found: string;
  fix: string;
  gain: string;
  /** How `refs` are named in the card ("geladen von"); "verlinkt von" when absent. */
  refsLabel?: string;
  /** The pages concerned; `refs` are the pages that link to the one named. */
  items: { url: string; detail: string; refs?: string[] }[];
}

export interface SiteAudit {
  /** The analysed page's final address, where the crawl started. */
  start: string;
  /** The site of the start (host without "www.", port when not the default): the one the crawl stays on. */
  host: string;
  kw: string;
  at: number;
  limit: number;
  pages: SitePage[];
  redirects: SiteRedirect[];
  /** Page keys listed in the sitemap (same host only). */
  sitemap: string[];
  /** Sitemap pages and links that robots.txt shuts out; not fetched. */
  blocked: string[];
  /** Requests made for pages, a redirect's every hop one (sitemaps and files not counted). */
  requests: number;
  /** The site's images, scripts and style sheets: how many were checked, left unchecked (limit) or shut out by robots.txt, and the broken ones. */
  files?: { checked: number; unchecked: number; blocked: number; broken: SiteFile[] };
  /** Whether every known page was fetched: no limit reached, not cancelled. */
  complete: boolean;
  /** Known addresses left unfetched at the page limit or the cap on known addresses. */
  unchecked?: number;
  cancelled: boolean;
  /** German notes on what was cut or skipped. */
  notes: string[];
  findings: SiteFinding[];
  /** Site-wide score; null when no page could be checked. */
  score: number | null;
  /** Where the page's own time went, in milliseconds summed over the crawl (for benchmarks and bug reports). */
  timing?: CrawlTiming;
}

export interface CrawlTiming {
  /** From the click to the result. */
  wall: number;
  /** Requests: from asking to the answer in hand (transfer, the service, the reply's JSON). */
  fetch: number;
  /** Reading the pages: parse and extract. */
  parse: number;
  /** The checks and the score of every page. */
  checks: number;
  /** Telling the view about progress. */
  progress: number;
  /** Findings, sorting and the rest after the last answer. */
  finish: number;
}
