// @vitest-environment jsdom
import { afterAll, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { auditSite, initSite, renderSite, tableRows } from '../../../../web/analysis/site/card';
import { crawlSite, LIMIT_MAX, LIMIT_MIN, type CrawlHooks } from '../../../../web/analysis/site/crawl';
import { nf } from '../../../../web/frame/format';
import { analyze } from '../../../../web/analysis/probe';
import { resetScopes, setApiOrigin } from '../../../../web/frame/net';
import { page as answer, startFetchResultServer, type FetchResultServer } from '../../../standins/fetch-result-server';
import { S } from '../../../../web/frame/state';
import type { SiteAudit, SitePage } from '../../../../web/engine/site/types';
import type { AnalysisResult } from '../../../../web/engine/types';
import { loadPage } from '../../frame/page';

// The real crawl, unless a test stands in for it once.
vi.mock('../../../../web/analysis/site/crawl', async importOriginal => {
  const real = await importOriginal<typeof import('../../../../web/analysis/site/crawl')>();
  return { ...real, crawlSite: vi.fn(real.crawlSite) };
});

const page = (url: string, over: Partial<SitePage> = {}): SitePage => ({
  url, status: 200, note: '', checked: true, title: null, desc: null, noindex: false, canonical: null,
  score: 50, pts: {}, worst: null, links: [], via: 'link', depth: 1, ...over,
});

const AUDIT: SiteAudit = {
  start: 'https://a.de/', host: 'a.de', kw: '', at: 0, limit: 200, sitemap: [], blocked: [], redirects: [], requests: 4, complete: true,
  cancelled: false, notes: [], findings: [], score: 61,
  pages: [
    page('https://a.de/', { title: 'Start', score: 80 }),
    page('https://a.de/kontakt', { title: 'Kontakt', score: 40, worst: { title: 'Seitentitel', found: 'Fehlt', status: 'bad' } }),
    page('https://a.de/alt', { status: 404, checked: false, score: null }),
    page('https://a.de/blog', { title: 'blog <b>', score: 65 }),
  ],
};

const paths = (rows: SitePage[]) => rows.map(p => new URL(p.url).pathname);

describe('tableRows', () => {
  test.each<[Parameters<typeof tableRows>[1], string[]]>([
    [{ sort: 'url', asc: true, q: '' }, ['/', '/alt', '/blog', '/kontakt']],
    [{ sort: 'url', asc: false, q: '' }, ['/kontakt', '/blog', '/alt', '/']],
    [{ sort: 'score', asc: true, q: '' }, ['/alt', '/kontakt', '/blog', '/']],
    [{ sort: 'status', asc: false, q: '' }, ['/alt', '/', '/blog', '/kontakt']],
    [{ sort: 'title', asc: true, q: '' }, ['/alt', '/blog', '/kontakt', '/']],
    [{ sort: 'worst', asc: true, q: '' }, ['/kontakt', '/', '/alt', '/blog']],
    [{ sort: 'url', asc: true, q: '404' }, ['/alt']],
    [{ sort: 'url', asc: true, q: ' KONTAKT ' }, ['/kontakt']],
    [{ sort: 'url', asc: true, q: 'seitentitel' }, ['/kontakt']],
  ])('%j', (st, order) => expect(paths(tableRows(AUDIT, st))).toEqual(order));
});

describe('card and settings field', () => {
  beforeEach(() => {
    loadPage();
    localStorage.clear();
    S.res = { url: 'https://www.a.de/' } as AnalysisResult;
    S.site = { audit: AUDIT, run: null, sort: 'url', asc: true, q: '' };
  });

  test('shows the audit of the analysed site, page texts escaped; another site hides it', () => {
    renderSite();
    expect(document.querySelector('#siteScore')!.textContent).toBe('61');
    expect(document.querySelectorAll('#siteRows tr')).toHaveLength(4);
    expect(document.querySelector('#siteRows')!.innerHTML).toContain('blog &lt;b&gt;');
    S.res = { url: 'https://b.de/' } as AnalysisResult;
    renderSite();
    expect(document.querySelector('#siteRows')).toBeNull();
    expect(document.querySelector('#siteGo')!.textContent).toBe('Alle Seiten prüfen');
  });

  test.each<[string, string]>([['10', '10'], ['250', '250'], ['5000', '5000'], ['10000', '10000'], ['99.6', '100']])(
    'the page limit %s is stored as %s', (typed, kept) => {
      initSite();
      const field = document.querySelector<HTMLInputElement>('#siteMax')!;
      expect(field.value).toBe('200');
      field.value = typed;
      field.dispatchEvent(new Event('change'));
      expect(field.value).toBe(kept);
      expect(localStorage.getItem('or.siteMax')).toBe(kept);
      expect(document.querySelector('#toast')!.textContent).toBe('Gespeichert.');
    });

  test.each(['5', '9', '10001', '99999', '', 'abc'])('the page limit %j is refused with a message; the limit that holds stays', typed => {
    localStorage.setItem('or.siteMax', '300');
    initSite();
    const field = document.querySelector<HTMLInputElement>('#siteMax')!;
    expect(field.value).toBe('300');
    field.value = typed;
    field.dispatchEvent(new Event('change'));
    expect(field.value).toBe('300');
    expect(localStorage.getItem('or.siteMax')).toBe('300');
    expect(document.querySelector('#toast')!.textContent).toBe('Nicht gespeichert: bitte eine Zahl von 10 bis 10.000 eingeben.');
  });

  test('the settings text names the range the field takes', () => {
    const field = document.querySelector<HTMLInputElement>('#siteMax')!;
    const [lo, hi] = [Number(field.min), Number(field.max)];
    expect([lo, hi]).toEqual([LIMIT_MIN, LIMIT_MAX]);
    expect(field.closest('section')!.textContent).toContain(`(${nf(lo)}–${nf(hi)})`);
  });
});

describe('the crawl keeps to the scope the analysis found', () => {
  let svc: FetchResultServer;
  beforeAll(async () => {
    svc = await startFetchResultServer();
  });
  afterAll(async () => {
    setApiOrigin(null);
    await svc.close();
  });

  // A site with a sitemap index whose second child lies on the same site but another origin.
  function seed(origin: string, other: string, inside: boolean): void {
    const page = (path: string, links: string[]) => answer(origin + path,
      `<html lang="de"><head><title>Seite ${path}</title></head><body>${links.map(l => `<a href="${l}">x</a>`).join('')}</body></html>`);
    svc.table.set(origin + '/', { ...page('/', ['/a', '/b']), private: inside });
    svc.table.set(origin + '/a', page('/a', ['/']));
    svc.table.set(origin + '/b', page('/b', ['/']));
    svc.table.set(origin + '/sitemap.xml', answer(origin + '/sitemap.xml',
      `<sitemapindex><sitemap><loc>${origin}/s1.xml</loc></sitemap><sitemap><loc>${other}</loc></sitemap></sitemapindex>`, { headers: { 'content-type': 'application/xml' } }));
    svc.table.set(origin + '/s1.xml', answer(origin + '/s1.xml', `<urlset><url><loc>${origin}/a</loc></url></urlset>`, { headers: { 'content-type': 'application/xml' } }));
  }

  test.each<[string, string, string, boolean]>([
    ['a staging site in the user\'s network: its own origin may be reached there, nothing else', 'http://127.0.0.1:8080', 'https://127.0.0.1:8080/s2.xml', true],
    ['a public site: no fetch may reach the user\'s network', 'https://oeffentlich.example', 'https://www.oeffentlich.example/s2.xml', false],
  ])('%s', async (_, origin, other, inside) => {
    loadPage();
    localStorage.clear();
    resetScopes();
    setApiOrigin(svc.origin);
    svc.table.clear();
    seed(origin, other, inside);
    S.res = await analyze(origin + '/', '');
    S.site = null;
    svc.paths.length = 0;
    svc.calls.length = 0;
    await auditSite();
    expect(S.site!.audit!.pages.filter(p => p.checked).map(p => p.url).sort()).toEqual([origin + '/', origin + '/a', origin + '/b']);
    const asUser = svc.calls.map((u, i) => [u, new URLSearchParams(svc.paths[i].split('?')[1]).get('src') === 'user']);
    expect(asUser.filter(([u]) => u === other)).toEqual([[other, false]]);
    // The analysed page and its sitemap come from the analysis, not from the site again.
    expect(svc.calls.filter(u => u === origin + '/' || u === origin + '/sitemap.xml')).toEqual([]);
    for (const [u, flag] of asUser) if (u !== other) expect(flag, String(u)).toBe(inside);
  });
});

describe('the page table by keys', () => {
  test('a row takes the focus and Enter analyses its page like a click', () => {
    loadPage();
    localStorage.clear();
    S.res = { url: 'https://www.a.de/' } as AnalysisResult;
    S.site = { audit: AUDIT, run: null, sort: 'url', asc: true, q: '' };
    initSite();
    renderSite();
    const submitted: string[] = [];
    document.querySelector<HTMLFormElement>('#goForm')!.requestSubmit = () => { submitted.push(document.querySelector<HTMLInputElement>('#url')!.value); };
    const row = document.querySelector<HTMLElement>('#siteRows tr[data-url="https://a.de/kontakt"]')!;
    expect(row.tabIndex).toBe(0);
    row.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    expect(submitted).toEqual(['https://a.de/kontakt']);
  });
});

describe('a crawl that was cancelled', () => {
  test('its late progress does not draw over the next run', async () => {
    loadPage();
    localStorage.clear();
    S.res = { url: 'https://www.a.de/', kw: '' } as AnalysisResult;
    S.site = null;
    const runs: CrawlHooks[] = [];
    // A crawl that reports only when the test says so and ends with the cancel.
    const standIn = (_res: AnalysisResult, _limit: number, hooks: CrawlHooks) => {
      runs.push(hooks);
      return new Promise<SiteAudit>(resolve => hooks.signal!.addEventListener('abort', () => resolve({ ...AUDIT, cancelled: true, complete: false })));
    };
    vi.mocked(crawlSite).mockImplementationOnce(standIn).mockImplementationOnce(standIn);
    const first = auditSite();
    S.site!.run!.ctl.abort();
    await first;
    const second = auditSite();
    const run = S.site!.run!;
    runs[0].progress!({ done: 7, total: 9, running: 1 });
    expect({ done: run.done, total: run.total, line: document.querySelector('#siteProg')!.textContent })
      .toEqual({ done: 0, total: 1, line: 'Sitemap wird gelesen …' });
    runs[1].progress!({ done: 2, total: 9, running: 1 });
    expect(document.querySelector('#siteProg')!.textContent).toBe('2 von 9 Seiten geprüft · 1 läuft');
    run.ctl.abort();
    await second;
  });
});
