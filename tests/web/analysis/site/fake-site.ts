// An in-memory website for crawl tests: answers like the companion service's fetch (FetchResult),
// follows redirects itself and counts how often each address was asked for and how many at once.
import type { FetchResult } from '../../../../web/frame/net';
import type { FetchHow } from '../../../../web/analysis/site/crawl';
import type { AnalysisResult } from '../../../../web/engine/types';
import { goodRecord } from '../record';

export const ORIGIN = 'https://www.tischlerei-holz.de';

export interface FakePage {
  status?: number;
  body?: string;
  type?: string;
  /** Answer with a redirect to this path. */
  to?: string;
  /** Milliseconds before this page answers, instead of the site's delay. */
  delay?: number;
  /** Answers HEAD with 405 Method Not Allowed, as some servers do. */
  noHead?: boolean;
  headers?: Record<string, string>;
}

export function html(title: string, links: string[] = [], head = ''): string {
  return `<!doctype html><html lang="de"><head><title>${title}</title>${head}</head><body><h1>${title}</h1>` +
    links.map(l => `<a href="${l}">${l}</a>`).join('') + '</body></html>';
}

export function fakeSite(pages: Record<string, FakePage>, opts: { delay?: number } = {}) {
  const asked: string[] = [];
  /** Every request as the site's log would show it: one line per hop, HEAD marked. */
  const log: string[] = [];
  let inFlight = 0;
  let peak = 0;
  const answer = (url: string, how: FetchHow): FetchResult => {
    let u = url;
    let redirects = 0;
    for (;;) {
      const path = u.startsWith(ORIGIN) ? u.slice(ORIGIN.length) : null;
      const p = path === null ? undefined : pages[path];
      if (!p) return { ok: true, status: 404, url: u, redirects, headers: { 'content-type': 'text/html' }, body: '<title>404</title>' };
      if (p.to && how.follow === false) return { ok: true, status: 301, url: u, redirects, location: new URL(p.to, u).href, headers: {}, body: '' };
      if (p.to) {
        redirects++;
        u = new URL(p.to, u).href;
        continue;
      }
      if (how.method === 'HEAD' && p.noHead) return { ok: true, status: 405, url: u, redirects, headers: {}, body: '' };
      const body = how.method === 'HEAD' ? '' : p.body ?? '';
      return { ok: true, status: p.status ?? 200, url: u, redirects, size: body.length, ms: 5,
        headers: { 'content-type': p.type ?? 'text/html; charset=utf-8', ...p.headers }, body };
    }
  };
  return {
    asked,
    log,
    peak: () => peak,
    async fetch(url: string, how: FetchHow = {}): Promise<FetchResult> {
      asked.push(url);
      inFlight++;
      peak = Math.max(peak, inFlight);
      const own = url.startsWith(ORIGIN) ? pages[url.slice(ORIGIN.length)]?.delay : undefined;
      await new Promise(r => setTimeout(r, own ?? opts.delay ?? 0));
      inFlight--;
      const r = answer(url, how);
      // The site sees each hop the service followed, and the last address.
      const seen = [url];
      for (let u = url, p = pages[u.slice(ORIGIN.length)]; how.follow !== false && p?.to && seen.length <= 10; p = pages[u.slice(ORIGIN.length)]) {
        u = new URL(p.to, u).href;
        seen.push(u);
      }
      for (const u of seen) log.push((how.method === 'HEAD' ? 'HEAD ' : '') + u);
      return r;
    },
  };
}

/** The analysis the crawl starts from: the home page, with robots.txt and sitemap as given. */
export function startRes(robots = '', sitemapPath: string | null = '/sitemap.xml', kw = ''): AnalysisResult {
  const d = goodRecord({
    url: ORIGIN + '/',
    kw,
    robots: { found: robots !== '', text: robots, blockAll: false },
    sitemap: { found: sitemapPath !== null, url: sitemapPath ? ORIGIN + sitemapPath : ORIGIN + '/sitemap.xml', count: 0 },
  });
  return { url: d.url, at: 0, kw, d, checks: [], score: 0, cats: {}, speed: null };
}

export function urlset(paths: string[]): string {
  return '<?xml version="1.0"?><urlset>' + paths.map(p => `<url><loc>${ORIGIN}${p}</loc></url>`).join('') + '</urlset>';
}
