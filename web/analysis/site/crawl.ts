// The crawl of one site: the sitemap first (indexes followed), then the links of every page,
// breadth first, on the analysed page's host only, within robots.txt, at most `limit` page
// requests and `concurrency` at a time; then the images, scripts and style sheets the pages load.
// Every address is asked for once: redirects are followed hop by hop as links of their own, and
// the answers the analysis already has (its page, its sitemap) are used again. Every page goes
// through the same engine as the analysis (readPage, runChecks, scoreOf). The network comes in as
// a function, so the crawl runs in Node.

import { nf, plural } from '../../frame/format';
import { runChecks } from '../../engine/checks';
import { readPage } from '../../engine/extract';
import { points, scoreOf, todos } from '../../engine/score';
import { blocksIndexing, clean } from '../../engine/text';
import type { AnalysisResult, PageRecord } from '../../engine/types';
import { siteFindings, siteScore } from '../../engine/site/findings';
import { onSite, pageKey, siteOf } from '../../engine/site/links';
import { robotsAllows, robotsRules } from '../../engine/robots';
import { parseSitemap } from '../../engine/site/sitemap';
import type { FetchResult } from '../../frame/fetch-result';
import type { CrawlTiming, SiteAudit, SiteFile, SitePage, SiteRedirect } from '../../engine/site/types';

export const LIMIT_MIN = 10;
export const LIMIT_MAX = 10_000;
export const LIMIT_DEFAULT = 200;
export const CONCURRENCY = 4;

// Bounds for hostile sites: the sitemap protocol's own maximum per file, a few child sitemaps,
// and how many addresses the crawl keeps in mind at all.
const MAX_SITEMAP_URLS = 50_000;
const MAX_SITEMAP_FILES = 25;
const MAX_KNOWN = 60_000;
const MAX_LINKS_PER_PAGE = 1000;
/** Images, scripts and style sheets checked per audit, beside the page limit (whichever is lower). */
export const FILE_MAX = 2000;
// The view hears of progress at most this often; a redraw per page slowed large crawls.
const PROGRESS_MS = 100;
// Pages kept per file that loads on every page: enough to find it, bounded for 10 000 pages.
const FILE_REFS = 1000;
// As many hops as the service follows itself before it gives up.
const MAX_HOPS = 10;

/** A page limit from the settings, as a whole number from 10 to 10 000 (200 when unusable). */
export function clampLimit(v: unknown): number {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() ? Number(v) : NaN;
  if (!Number.isFinite(n)) return LIMIT_DEFAULT;
  return Math.min(LIMIT_MAX, Math.max(LIMIT_MIN, Math.round(n)));
}

export interface CrawlProgress {
  done: number;
  /** Pages the crawl means to fetch, as known so far, within the limit. */
  total: number;
  running: number;
}

export interface FetchHow {
  /** HEAD: only whether the file is there. */
  method?: 'HEAD';
  /** false: a redirect is the answer, with its `location`. */
  follow?: boolean;
}

export interface CrawlHooks {
  /** One request through the companion service, which keeps the site in the scope the user's choice fixed. */
  fetch(url: string, how?: FetchHow): Promise<FetchResult>;
  /** Answers already in hand by address (the analysed page, its sitemap); each is used once instead of a request. */
  reuse?: Map<string, FetchResult>;
  progress?(p: CrawlProgress): void;
  /** Once aborted, no further request starts and the crawl ends with what it has. */
  signal?: { readonly aborted: boolean; addEventListener(type: 'abort', listener: () => void, options?: { once?: boolean }): void };
  concurrency?: number;
}

const COLLATOR = new Intl.Collator('de', { numeric: true });

/** Addresses in reading order: /seite-2 before /seite-10. */
export function byAddress(a: string, b: string): number {
  return COLLATOR.compare(a, b);
}

const str = (v: unknown): string => (typeof v === 'string' ? v : '');
const int = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

interface Job {
  url: string;
  via: SitePage['via'];
  depth: number | null;
}

/** The sitemap's page keys on the site's host, index files followed one level deep. */
async function readSitemaps(res: AnalysisResult, siteHost: string, hooks: CrawlHooks, ask: (url: string) => Promise<FetchResult>, notes: string[], concurrency: number): Promise<string[]> {
  if (!res.d.sitemap?.found || !res.d.sitemap.url) return [];
  const all = new Set<string>();
  let offHost = 0;
  let files = 0;
  let cut = false;
  const visit = async (url: string, level: number, out: Set<string>): Promise<void> => {
    if (files >= MAX_SITEMAP_FILES || hooks.signal?.aborted) { cut = true; return; }
    files++;
    const r = await ask(url);
    const doc = r.ok === true && r.status === 200 ? parseSitemap(r.body, MAX_SITEMAP_URLS - all.size) : null;
    if (!doc || doc.kind === 'none' || doc.kind === 'html') {
      notes.push(doc?.kind === 'html'
        ? `Die Sitemap ${url} ist eine HTML-Seite, keine XML-Sitemap – übersprungen.`
        : `Die Sitemap ${url} war nicht lesbar – übersprungen.`);
      return;
    }
    if (doc.more) cut = true;
    const children: string[] = [];
    for (const loc of doc.locs) {
      const key = pageKey(loc, url);
      if (!key) continue;
      if (!onSite(key, siteHost)) offHost++;
      else if (doc.kind === 'urlset') out.add(key);
      // An index inside an index is not allowed; do not go deeper.
      else if (level === 0) children.push(key);
      if (out.size >= MAX_SITEMAP_URLS) { cut = true; break; }
    }
    // Child sitemaps a few at a time; their pages keep the index's order.
    for (let i = 0; i < children.length; i += concurrency) {
      const parts = await Promise.all(children.slice(i, i + concurrency).map(async c => {
        const sub = new Set<string>();
        await visit(c, level + 1, sub);
        return sub;
      }));
      for (const p of parts) for (const k of p) if (out.size < MAX_SITEMAP_URLS) out.add(k);
    }
  };
  await visit(res.d.sitemap.url, 0, all);
  if (offHost) notes.push(`${nf(offHost)} ${plural(offHost, 'Eintrag der Sitemap liegt', 'Einträge der Sitemap liegen')} auf einer anderen Domain – nicht geprüft.`);
  if (cut) notes.push(`Die Sitemap ist sehr groß – gelesen wurden die ersten ${nf(all.size)} ${plural(all.size, 'Adresse', 'Adressen')}.`);
  return [...all];
}

function isHtml(r: FetchResult): boolean {
  const type = str(r.headers?.['content-type']).toLowerCase();
  if (type) return type.includes('text/html') || type.includes('application/xhtml');
  return /^\s*(<!doctype html|<html)/i.test(str(r.body).slice(0, 1024));
}

const now = (): number => (typeof performance !== 'undefined' ? performance.now() : Date.now());

/** One fetched page through the engine, reduced to what the audit keeps. */
function pageOf(r: FetchResult, finalUrl: string, job: Job, res: AnalysisResult, t?: CrawlTiming, files?: (urls: string[]) => void): SitePage {
  const status = int(r.status);
  const page: SitePage = {
    url: finalUrl, status, note: '', checked: false, title: null, desc: null, noindex: false, canonical: null,
    score: null, pts: {}, worst: null, links: [], via: job.via, depth: job.depth,
  };
  if (r.ok !== true) {
    page.note = str(r.error) || 'Keine Antwort.';
    if (r.refused === true) page.refused = true;
    return page;
  }
  if (!isHtml(r)) {
    const type = str(r.headers?.['content-type']).split(';')[0].trim();
    page.note = `Keine HTML-Seite${type ? ` (${type})` : ''} – nicht bewertet.`;
    return page;
  }
  if (status < 200 || status > 299) return page;
  const body = str(r.body);
  const headers = r.headers && typeof r.headers === 'object' ? r.headers : {};
  // One parse gives the record the checks judge and the links the crawl follows.
  const t0 = now();
  const read = readPage(body, finalUrl, MAX_LINKS_PER_PAGE);
  const t1 = now();
  const links = read.links;
  files?.(read.files);
  const d: PageRecord = {
    ...read.d,
    status,
    ms: int(r.ms),
    size: int(r.size) || body.length,
    ...(r.truncated === true && { truncated: true }),
    redirects: int(r.redirects),
    https: finalUrl.startsWith('https:'),
    xRobots: str(headers['x-robots-tag']),
    // The site's robots.txt and sitemap are the analysed page's.
    robots: res.d.robots,
    sitemap: res.d.sitemap,
    url: finalUrl,
    kw: res.kw,
  };
  const checks = runChecks(d);
  const worst = todos({ checks })[0];
  const score = scoreOf(checks).score;
  const pts = points(checks);
  if (t) {
    t.parse += t1 - t0;
    t.checks += now() - t1;
  }
  if (r.truncated === true) page.note = 'Seite über 8 MB – nur der Anfang geprüft.';
  else if (links.over) page.note = `Mehr als ${nf(MAX_LINKS_PER_PAGE)} interne Links – nur die ersten ${nf(MAX_LINKS_PER_PAGE)} gezählt.`;
  return {
    ...page,
    checked: true,
    title: d.title === null ? null : clean(d.title),
    desc: d.desc,
    noindex: blocksIndexing(d.robotsMeta) || blocksIndexing(d.xRobots),
    canonical: read.canonicalHref ? pageKey(read.canonicalHref, finalUrl) : null,
    canonicalHref: read.canonicalHref,
    score,
    pts,
    worst: worst ? { title: worst.title, found: worst.found, status: worst.status } : null,
    links: links.internal,
  };
}

const isAborted = (hooks: CrawlHooks): boolean => hooks.signal?.aborted === true;

const isRedirect = (r: FetchResult): boolean =>
  r.ok === true && int(r.status) >= 300 && int(r.status) <= 399 && typeof r.location === 'string' && r.location !== '';

/** A file is broken when the site answers with an error or not at all; one the service would not fetch is unknown. */
function fileFailure(r: FetchResult): { status: number; note: string } | null {
  if (r.ok !== true) return r.refused === true ? null : { status: 0, note: str(r.error) || 'Keine Antwort.' };
  const status = int(r.status);
  return status >= 400 ? { status, note: '' } : null;
}

/** Audits the site of an analysis. Never throws for what a site answers; ends early when aborted. */
export async function crawlSite(res: AnalysisResult, limit: number, hooks: CrawlHooks): Promise<SiteAudit> {
  const siteHost = siteOf(res.url);
  const rules = res.d.robots?.found ? robotsRules(res.d.robots.text) : [];
  const notes: string[] = [];
  const max = clampLimit(limit);
  const fileMax = Math.min(max, FILE_MAX);
  const concurrency = Math.max(1, hooks.concurrency ?? CONCURRENCY);
  const start = pageKey(res.url, res.url) ?? res.url;
  const timing: CrawlTiming = { wall: 0, fetch: 0, parse: 0, checks: 0, progress: 0, finish: 0 };
  const began = now();

  // The run is live until it returns or is cancelled. Answers that come later belong to no audit:
  // they are dropped where they enter, so a returned audit never changes and reports no progress.
  let live = true;
  let endWait!: () => void;
  const ended = new Promise<void>(resolve => { endWait = resolve; });
  const close = () => {
    live = false;
    endWait();
  };
  if (isAborted(hooks)) close();
  else hooks.signal?.addEventListener('abort', close, { once: true });

  const ask = (url: string, how?: FetchHow): Promise<FetchResult> => {
    const kept = !how?.method ? hooks.reuse?.get(url) : undefined;
    if (kept) hooks.reuse!.delete(url);
    const t0 = now();
    const answer = kept ? Promise.resolve(kept) : hooks.fetch(url, how).then(
      r => r,
      () => ({ ok: false, error: 'Keine Verbindung. Bitte Internet prüfen.' }) as FetchResult,
    ).then(r => {
      timing.fetch += now() - t0;
      return r;
    });
    return new Promise(resolve => void answer.then(r => { if (live) resolve(r); }));
  };
  const askPage = (url: string) => ask(url, { follow: false });

  // The start page is asked for while the sitemap is read (in one of the request slots), so the
  // crawl does not wait for both one after the other. Its answer is read only afterwards, so the
  // sitemap's pages still come before the start page's links.
  const hasSitemap = res.d.sitemap?.found === true && !!res.d.sitemap.url;
  const early = hasSitemap && concurrency > 1 && !isAborted(hooks) && robotsAllows(rules, start) ? askPage(start) : null;
  // A cancel while the sitemap is read leaves its answers unread; the crawl ends with no page.
  const sitemap = await Promise.race([
    readSitemaps(res, siteHost, hooks, ask, notes, early ? concurrency - 1 : concurrency),
    ended.then(() => [] as string[]),
  ]);
  const inSitemap = new Set(sitemap);

  // `known` holds every address once (its one string instance, so page link lists share it).
  const known = new Map<string, string>();
  const queue: Job[] = [];
  const blocked: string[] = [];
  const pages = new Map<string, SitePage>();
  const redirects: SiteRedirect[] = [];
  // Each redirect the crawl met: where its one hop leads, and how the crawl came to it.
  const hops = new Map<string, { to: string; job: Job }>();
  let skippedKnown = 0;

  // Files: the pages that load each one until it has been checked; a file found good forgets them.
  const fileRefs = new Map<string, string[] | null>();
  const fileCount = new Map<string, number>();
  const fileQueue: string[] = [];
  const broken: SiteFile[] = [];
  let fileNext = 0;
  let fileRequests = 0;
  let filesChecked = 0;
  let filesBlocked = 0;
  const noteFiles = (page: string) => (urls: string[]) => {
    for (const u of urls) {
      const refs = fileRefs.get(u);
      if (refs === null) continue;
      if (refs) {
        fileCount.set(u, (fileCount.get(u) ?? 1) + 1);
        if (refs.length < FILE_REFS) refs.push(page);
        continue;
      }
      if (!robotsAllows(rules, u)) { filesBlocked++; fileRefs.set(u, null); continue; }
      fileRefs.set(u, [page]);
      fileQueue.push(u);
    }
  };

  const plan = (url: string, via: Job['via'], depth: number | null): string => {
    const had = known.get(url);
    if (had !== undefined) return had;
    if (known.size >= MAX_KNOWN) { skippedKnown++; return url; }
    known.set(url, url);
    if (!robotsAllows(rules, url)) blocked.push(url);
    else queue.push({ url, via, depth });
    return url;
  };

  plan(start, 'start', 0);
  for (const u of sitemap) plan(u, 'sitemap', null);

  let next = 0;
  let requests = 0;
  let running = 0;
  // Pages asked for whose answer is not in yet: a cancel leaves them unchecked.
  const asking = new Set<string>();
  const aborted = () => isAborted(hooks);
  const waiting = () => {
    let n = 0;
    for (let i = next; i < queue.length; i++) if (!pages.has(queue[i].url) && !hops.has(queue[i].url)) n++;
    return n;
  };
  let lastReport = -Infinity;
  let trailing: ReturnType<typeof setTimeout> | null = null;
  const report = () => {
    if (!hooks.progress) return;
    const t0 = now();
    // Between two reports the last state is shown once the interval is over.
    if (t0 - lastReport < PROGRESS_MS) {
      trailing ??= setTimeout(() => { trailing = null; report(); }, PROGRESS_MS - (t0 - lastReport));
      return;
    }
    lastReport = t0;
    hooks.progress({ done: requests - running, total: Math.min(max, requests + queue.length - next), running });
    timing.progress += now() - t0;
  };

  const settle = (job: Job, r: FetchResult) => {
    if (isRedirect(r)) {
      const to = pageKey(str(r.location), job.url) ?? str(r.location);
      hops.set(job.url, { to, job });
      if (onSite(to, siteHost)) plan(to, job.via, job.depth);
      return;
    }
    // A service that follows redirects itself reports only where they ended.
    const finalKey = (r.ok === true && pageKey(str(r.url), job.url)) || job.url;
    if (finalKey !== job.url) {
      redirects.push({ from: job.url, to: finalKey, hops: Math.max(1, int(r.redirects)) });
      if (!onSite(finalKey, siteHost) || pages.has(finalKey)) return;
      plan(finalKey, job.via, job.depth); // so that nothing fetches it a second time
    }
    const page = pageOf(r, finalKey, job, res, timing, noteFiles(finalKey));
    pages.set(finalKey, page);
    const depth = job.depth === null ? null : job.depth + 1;
    for (let i = 0; i < page.links.length; i++) page.links[i] = plan(page.links[i], 'link', depth);
    if (page.canonical && onSite(page.canonical, siteHost)) plan(page.canonical, 'canonical', null);
  };

  const checkFile = async (url: string): Promise<void> => {
    let r = await ask(url, { method: 'HEAD' });
    // Some servers refuse HEAD; GET tells the truth.
    if (r.ok === true && r.status === 405 && !aborted()) r = await ask(url);
    filesChecked++;
    const failed = fileFailure(r);
    const refs = fileRefs.get(url) ?? [];
    fileRefs.set(url, null);
    if (failed) broken.push({ url, ...failed, refs, pages: fileCount.get(url) ?? refs.length });
    fileCount.delete(url);
  };

  await new Promise<void>(resolve => {
    const pagesLeft = () => requests < max && next < queue.length;
    const filesLeft = () => fileRequests < fileMax && fileNext < fileQueue.length;
    // `launchOnly`: start what is queued but do not judge the end yet; links of the answer in hand are still to come.
    const pump = (launchOnly = false) => {
      while (!aborted() && running < concurrency && (pagesLeft() || filesLeft())) {
        running++;
        if (!pagesLeft()) {
          // Files fill the slots the pages leave free.
          const url = fileQueue[fileNext++];
          fileRequests++;
          void checkFile(url).then(() => {
            running--;
            pump();
          });
          continue;
        }
        const job = queue[next++];
        if (pages.has(job.url) || hops.has(job.url)) { running--; continue; }
        requests++;
        asking.add(job.url);
        const answer = early && job.url === start ? early : askPage(job.url);
        void answer.then(r => {
          running--;
          asking.delete(job.url);
          // The next request goes out before this page is read, so the network never waits for the engine.
          pump(true);
          try {
            settle(job, r);
          } catch {
            // A page the engine cannot read must not stop the crawl; it stays in the table with a note.
            pages.set(job.url, pageOf({ ok: false, error: 'Die Seite konnte nicht gelesen werden.' }, job.url, job, res));
          }
          pump();
        });
      }
      if (launchOnly) return;
      report();
      if (running === 0 && (aborted() || (!pagesLeft() && !filesLeft()))) resolve();
    };
    // A cancel ends the wait at once; requests still out finish unseen.
    void ended.then(resolve);
    pump();
  });
  close();
  if (trailing) clearTimeout(trailing);

  const crawled = now();
  // Each redirect to where its hops end; one that comes back to itself is a page that never answers.
  for (const [from, { job }] of hops) {
    let to = from;
    let n = 0;
    const seen = new Set([from]);
    let loop = false;
    while (n < MAX_HOPS) {
      const h = hops.get(to);
      if (!h) break;
      to = h.to;
      n++;
      if (seen.has(to)) { loop = true; break; }
      seen.add(to);
    }
    if (loop || hops.has(to)) {
      pages.set(from, pageOf({ ok: false, error: loop ? 'Die Weiterleitungen führen im Kreis.' : `Zu viele Weiterleitungen (mehr als ${MAX_HOPS}).` }, from, job, res));
    } else redirects.push({ from, to, hops: n });
  }
  const cancelled = aborted();
  let left = waiting();
  for (const url of asking) if (!pages.has(url) && !hops.has(url)) left++;
  const filesLeft = fileQueue.length - fileNext;
  if (cancelled) notes.unshift(`Abgebrochen – ${nf(pages.size)} ${plural(pages.size, 'Seite', 'Seiten')} geprüft.`);
  else if (left > 0) notes.unshift(`Grenze von ${nf(max)} ${plural(max, 'Seite', 'Seiten')} erreicht – ${nf(left)} ${plural(left, 'weitere Adresse', 'weitere Adressen')} nicht geprüft (Grenze in den Einstellungen).`);
  if (skippedKnown) notes.push(`Sehr viele Adressen – ${nf(skippedKnown)} ${plural(skippedKnown, 'Link', 'Links')} nicht mehr aufgenommen.`);
  if (blocked.length) notes.push(`${nf(blocked.length)} ${blocked.length === 1 ? 'Adresse ist' : 'Adressen sind'} durch robots.txt gesperrt – nicht abgerufen.`);
  if (!cancelled && filesLeft > 0) notes.push(`Grenze von ${nf(fileMax)} Bildern, Skripten und Stylesheets erreicht – ${nf(filesLeft)} weitere nicht geprüft.`);

  // Answers arrive in any order; the audit lists pages by address, so two runs read the same.
  const list = [...pages.values()].sort((x, y) => byAddress(x.url, y.url));
  redirects.sort((x, y) => byAddress(x.from, y.from));
  broken.sort((x, y) => byAddress(x.url, y.url));
  const audit: SiteAudit = {
    start, host: siteHost, kw: res.kw, at: Date.now(), limit: max, pages: list, redirects, sitemap, blocked,
    requests, complete: !cancelled && left === 0 && skippedKnown === 0, unchecked: left + skippedKnown, cancelled, notes, findings: [],
    files: { checked: filesChecked, unchecked: cancelled ? fileQueue.length - filesChecked : filesLeft, blocked: filesBlocked, broken },
    score: siteScore(list),
  };
  audit.findings = siteFindings(audit, inSitemap);
  const end = now();
  audit.timing = { ...timing, finish: end - crawled, wall: end - began };
  return audit;
}
