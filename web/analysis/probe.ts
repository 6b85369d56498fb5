// One analysis: the page through the companion service, robots.txt and the sitemap at the final
// origin, then the checks and the score. The site's two files are asked for while the page loads.

import { CANCELLED, net, scopeOf, type FetchResult, type NetOptions } from '../frame/net';
import { normUrl, tryUrl } from '../frame/url';
import { runChecks } from '../engine/checks';
import { extract } from '../engine/extract';
import { robotsBlocksAll, robotsSitemap } from '../engine/robots';
import { scoreOf } from '../engine/score';
import { parseSitemap } from '../engine/site/sitemap';
import { pageKey } from '../engine/site/links';
import { keepAnswers } from './answers';
import { clean } from '../engine/text';
import type { AnalysisResult, PageRecord } from '../engine/types';

const EXAMPLE = 'https://www.beispiel.de';

export { robotsBlocksAll };

// Fields of a reply from outside are checked for their type before use.
const str = (v: unknown): string => (typeof v === 'string' ? v : '');
const int = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

function httpUrl(s: string): URL | null {
  const u = tryUrl(s);
  return u && (u.protocol === 'http:' || u.protocol === 'https:') ? u : null;
}

function found200(r: FetchResult): boolean {
  return r.ok === true && r.status === 200;
}

/**
 * The page at the typed address. Typed without a scheme it is tried with https first; when no TLS
 * connection can be made there at all (nothing listens, no TLS on the port), once more with http.
 * A certificate error stays an error: the site has https, only a broken one.
 */
async function fetchTyped(input: string, target: string, how: NetOptions): Promise<{ page: FetchResult; httpOnly: boolean }> {
  const page = await net(target, how);
  const typedScheme = /^\s*https?:\/\//i.test(input);
  if (page?.ok === true || page?.reason !== 'notls' || typedScheme || !target.startsWith('https://')) return { page, httpOnly: false };
  const plain = await net('http://' + target.slice('https://'.length), how);
  return plain?.ok === true ? { page: plain, httpOnly: true } : { page, httpOnly: false };
}

interface SiteFiles {
  robotsFound: boolean;
  robotsText: string;
  sitemapUrl: string;
  sitemap: FetchResult;
}

/**
 * robots.txt and the sitemap of one origin. The usual sitemap address is asked for beside
 * robots.txt; only a Sitemap line naming another one waits for robots.txt.
 */
async function siteFiles(origin: string, how: NetOptions): Promise<SiteFiles> {
  const usual = origin + '/sitemap.xml';
  const robotsReq = net(origin + '/robots.txt', how);
  const usualReq = net(usual, how);
  const robots = await robotsReq;
  const rBody = str(robots?.body);
  const robotsFound = found200(robots) && !/<html/i.test(rBody);
  const robotsText = robotsFound ? rBody.slice(0, 20000) : '';
  const sitemapUrl = (robotsFound && robotsSitemap(robotsText)) || usual;
  const sitemap = sitemapUrl === usual ? await usualReq : await net(sitemapUrl, how);
  return { robotsFound, robotsText, sitemapUrl, sitemap };
}

function cancelled(): Error {
  const e = new Error(CANCELLED);
  e.name = 'AbortError';
  return e;
}

/**
 * `chosen` false: the address comes from fetched content (a search result, a competitor), so
 * neither it nor its robots.txt or sitemap may lead the service into the user's own network.
 * With `from` (a row of the site table), it keeps to the scope the user's choice found for its
 * origin, as the crawl that listed it did: `from` is the site whose content named it.
 */
export async function analyze(
  input: string, term?: string, opts: { chosen?: boolean; from?: string; signal?: AbortSignal } = {},
): Promise<AnalysisResult> {
  const chosen = opts.chosen !== false;
  // The site's own files follow the page's scope only when the page is the user's or a row's.
  const own = chosen || opts.from !== undefined;
  const target = normUrl(input);
  if (!target) throw new Error('Bitte eine gültige Adresse eingeben, z. B. ' + EXAMPLE);
  const { signal } = opts;
  const stopIfEnded = () => { if (signal?.aborted) throw cancelled(); };
  stopIfEnded();

  // robots.txt and the sitemap of the typed origin are asked for while the page loads, under
  // the scope that origin has now; they count only if the page's answer leaves both as they were.
  // The run ends only when every request it made has ended, so none outlives it unseen.
  const earlyOrigin = new URL(target).origin;
  const scopeBefore = scopeOf(target);
  const earlyFiles = siteFiles(earlyOrigin, { from: own ? target : undefined, signal });

  // A typed address may be a staging server in the user's network; the service's answer fixes
  // the site's scope for the run, and robots.txt, the sitemap and the crawl follow it. A Sitemap
  // line naming another site is the page's choice and must lead to a public address.
  const { page, httpOnly } = await fetchTyped(String(input ?? ''), target, { chosen, from: opts.from, signal });
  stopIfEnded();
  if (!page || page.ok !== true) {
    await earlyFiles;
    throw new Error(str(page?.error) || 'Die Seite ist nicht erreichbar.');
  }

  // A final address that is no http(s) address cannot be probed; stay with the one we asked for.
  const finalUrl = httpUrl(str(page.url)) ? str(page.url) : target;
  const origin = new URL(finalUrl).origin;
  const body = str(page.body);
  const headers = page.headers && typeof page.headers === 'object' ? page.headers : {};

  // robots.txt and its Sitemap line are named by the site itself: they keep to its scope, and a
  // competitor's lend none. Asked early, they were asked as now unless the page redirected to
  // another origin or just found its origin in the user's network (early, it was not yet).
  const askedAsNow = origin === earlyOrigin && (scopeOf(finalUrl) !== 'private' || scopeBefore === 'private');
  const [files] = askedAsNow
    ? [await earlyFiles]
    : await Promise.all([siteFiles(origin, { from: own ? finalUrl : undefined, signal }), earlyFiles]);
  stopIfEnded();
  const { robotsFound, robotsText, sitemapUrl, sitemap: sr } = files;
  const sitemapDoc = found200(sr) ? parseSitemap(str(sr?.body)) : null;
  const sitemapFound = sitemapDoc?.kind === 'urlset' || sitemapDoc?.kind === 'index';

  const d: PageRecord = {
    ...extract(body, finalUrl),
    status: int(page.status),
    ms: int(page.ms),
    size: int(page.size) || body.length,
    ...(page.truncated === true && { truncated: true }),
    redirects: int(page.redirects),
    https: new URL(finalUrl).protocol === 'https:',
    ...(httpOnly && { httpOnly: true }),
    xRobots: str(headers['x-robots-tag']),
    robots: { found: robotsFound, text: robotsText, blockAll: robotsFound && robotsBlocksAll(robotsText) },
    sitemap: {
      found: sitemapFound, url: sitemapUrl, count: sitemapFound ? new Set(sitemapDoc!.locs).size : 0,
      // The child sitemaps of an index are read by the site audit, not here.
      ...(sitemapDoc?.kind === 'index' && { index: true }),
    },
    url: finalUrl,
    kw: clean(term),
  };
  const checks = runChecks(d);
  const result: AnalysisResult = { url: finalUrl, at: Date.now(), kw: d.kw, d, checks, ...scoreOf(checks), speed: null };
  if (own) {
    const kept = new Map<string, FetchResult>([[pageKey(finalUrl, finalUrl) ?? finalUrl, page]]);
    if (sitemapFound) kept.set(sitemapUrl, sr);
    keepAnswers(result, kept);
  }
  return result;
}
