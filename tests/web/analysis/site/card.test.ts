// @vitest-environment jsdom
import { beforeEach, describe, expect, test } from 'vitest';
import { initSite, renderSite, tableRows } from '../../../../web/analysis/site/card';
import { S } from '../../../../web/frame/state';
import type { SiteAudit, SitePage } from '../../../../web/engine/site/types';
import type { AnalysisResult } from '../../../../web/engine/types';
import { loadPage } from '../../frame/page';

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

  test.each<[string, string]>([['5', '10'], ['250', '250'], ['99999', '1000'], ['abc', '200']])(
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
});
