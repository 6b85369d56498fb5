// @vitest-environment jsdom
import { describe, expect, test } from 'vitest';
import { siteReportHtml } from '../../../../web/analysis/site/report';
import type { SiteAudit, SitePage } from '../../../../web/engine/site/types';

const page = (url: string, over: Partial<SitePage> = {}): SitePage => ({
  url, status: 200, note: '', checked: true, title: null, desc: null, noindex: false, canonical: null,
  score: 50, pts: {}, worst: null, links: [], via: 'link', depth: 1, ...over,
});

const audit = (over: Partial<SiteAudit> = {}) => ({
  host: 'a.de', complete: true, score: 72, findings: [
    { id: 'broken', status: 'bad', title: 'Links auf kaputte Seiten', found: '1 kaputtes Ziel', fix: 'Links ändern.', gain: '', items: [] },
    { id: 'chains', status: 'ok', title: 'Weiterleitungsketten', found: 'Keine gefunden', fix: '', gain: '', items: [] },
  ],
  pages: [
    page('https://a.de/', { score: 90 }),
    page('https://a.de/<x>', { score: 30, worst: { title: 'Seitentitel', found: '„<b>“', status: 'bad' } }),
    page('https://a.de/weg', { status: 404, checked: false, score: null }),
  ],
  ...over,
}) as SiteAudit;

function dom(html: string): HTMLElement {
  const el = document.createElement('div');
  el.innerHTML = html;
  return el;
}

describe('siteReportHtml', () => {
  test('nothing without an audit', () => expect(siteReportHtml(null)).toBe(''));

  test('score, open findings only, weakest pages first, texts escaped', () => {
    const el = dom(siteReportHtml(audit()));
    expect(el.querySelector('p')!.textContent).toBe('3 Seiten von a.de geprüft, davon 2 bewertet. Punkte für die ganze Website: 72 von 100.');
    expect([...el.querySelectorAll('.rp-findings li b')].map(b => b.textContent)).toEqual(['Links auf kaputte Seiten']);
    expect([...el.querySelectorAll('tbody tr')].map(r => r.textContent)).toEqual([
      '/weg–404', '/%3Cx%3E30200Seitentitel: „<b>“', '/90200',
    ]);
    expect(el.innerHTML).not.toContain('<b>“');
  });

  test.each<[string, Partial<SiteAudit>, string]>([
    ['a clean site, fully checked', {}, 'Zwischen den Seiten ist alles in Ordnung.'],
    ['a crawl cut at the limit', { complete: false, unchecked: 58 }, 'In den geprüften Seiten nichts gefunden – 58 Adressen nicht geprüft.'],
    ['a refused page', { pages: [page('https://a.de/'), page('https://a.de/x', { status: 0, checked: false, refused: true, score: null })] },
      'In den geprüften Seiten nichts gefunden – 1 Adresse nicht geprüft.'],
    ['pages that never answered', { pages: [page('https://a.de/'), ...['x', 'y'].map(x => page('https://a.de/' + x, { status: 0, checked: false, score: null, note: 'Zeitüberschreitung.' }))] },
      'In den geprüften Seiten nichts gefunden – 2 Adressen ohne Antwort.'],
  ])('no open finding: %s', (_, over, text) => {
    const el = dom(siteReportHtml(audit({ findings: [], ...over })));
    expect(el.querySelectorAll('p')[1].textContent).toBe(text);
  });

  test('a crawl that could assess no page is left out', () => {
    const refused = page('https://a.de/', { status: 0, checked: false, refused: true, score: null, note: 'Diese Adresse ist nicht öffentlich erreichbar und wird nicht abgerufen.' });
    expect(siteReportHtml(audit({ pages: [refused], score: null }))).toBe('');
  });

  test('an incomplete crawl says so in its first line', () => {
    const el = dom(siteReportHtml(audit({ complete: false })));
    expect(el.querySelector('p')!.textContent).toContain('geprüft (nicht alle Seiten geprüft), davon');
  });
});

describe('the audit\'s date', () => {
  const AUDITED = new Date(2026, 0, 3, 14, 0).getTime();
  test.each<[string, number | null, string]>([
    ['an analysis after the audit', new Date(2026, 0, 5, 9, 7).getTime(),
      'Website-Prüfung vom 3. Januar 2026. Sie ist älter als die Analyse oben vom 5. Januar 2026 und zeigt den Stand von damals.'],
    ['an analysis before the audit', new Date(2026, 0, 2, 9, 7).getTime(), 'Website-Prüfung vom 3. Januar 2026.'],
    ['no analysis named', null, 'Website-Prüfung vom 3. Januar 2026.'],
  ])('%s', (_, analysedAt, expected) => {
    const el = dom(siteReportHtml(audit({ at: AUDITED }), analysedAt));
    expect(el.querySelector('h2')!.nextElementSibling!.textContent).toBe(expected);
  });
});
