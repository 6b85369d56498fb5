// @vitest-environment jsdom
// The customer report against the page's real markup, with constructed results.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { S, newState } from '../../../web/frame/state';
import { METRICS } from '../../../web/competition/metrics';
import type { Rival, SerpState } from '../../../web/competition/types';
import { buildReport, initReport, printReport, reportHtml } from '../../../web/report/report';
import type { AnalysisResult, Check } from '../../../web/engine/types';
import type { SiteAudit } from '../../../web/engine/site/types';
import { chk, loadPage, record, result } from '../analysis/view-fixtures';

// Inside the report element, apart from the page's own ids.
const q = <T extends Element = HTMLElement>(sel: string) =>
  document.querySelector<T>(sel.startsWith('#') ? sel : '#report ' + sel)!;
const $$ = (sel: string) => [...document.querySelectorAll('#report ' + sel)];
const all = (sel: string) => $$(sel).map(e => e.textContent);

const MIXED: Check[] = [
  chk('tech', 'a', 'ok'), chk('tech', 'b', 'bad'), chk('content', 'c', 'warn'),
  chk('content', 'd', 'info'), chk('social', 'e', 'ok'),
];

function rival(url: string, words: number, kw = ''): AnalysisResult {
  return result([chk('tech', 'a', 'ok')], { url, kw, d: record({ url, words, kw }) });
}

function serpOf(kw: string, mine: number | null, hosts: string[] = []): SerpState {
  return { kw, mine, me: 'holzmann-tischlerei.de', list: hosts.map((host, i) => ({ pos: i + 1, title: host, link: `https://${host}/`, host })) };
}

function render(res: AnalysisResult, over: { serp?: SerpState | null; rivals?: Rival[] } = {}): void {
  q('#report').innerHTML = reportHtml({ res, serp: over.serp ?? null, rivals: over.rivals ?? [], metrics: METRICS });
}

beforeEach(() => {
  Object.assign(S, newState());
  loadPage();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('report markup', () => {
  it('holds head, host, sub-heading, score, steps, checks and footer in this order', () => {
    render(result(MIXED));
    const parts = [...q('.rp').children].map(e => e.tagName.toLowerCase() + (e.className ? '.' + e.className : ''));
    // One table under its heading, so that a page it goes on to repeats its head row.
    expect(parts).toEqual(['div.rp-head', 'h1', 'p.sub', 'div.rp-top', 'h2', 'ol', 'h2.rp-th', 'table.rp-all', 'div.rp-foot']);
    expect($$('.rp-all thead tr')).toHaveLength(1);
    expect($$('.rp-all tbody tr')).toHaveLength(MIXED.length);
    expect(q<HTMLImageElement>('.rp-head img').alt).toBe('KALMUNDO');
    expect(q<HTMLImageElement>('.rp-head img').src).toContain('logo-word-dark');
    expect(q('.rp-head div').innerHTML).toBe('Orvix Ranking · Website-Analyse<br>5. Januar 2026');
    expect(q('h1').textContent).toBe('holzmann-tischlerei.de');
    expect(all('h2')).toEqual(['Die wichtigsten Schritte', 'Alle Prüfpunkte']);
    expect(q('.rp-foot').children).toHaveLength(2);
    expect(q('.rp-foot').textContent).toContain('1.0.0');
  });

  it('shows the score, its verdict and the category scores in catalogue order', () => {
    const res = result(MIXED);
    render(res);
    expect(q('.rp-sc').textContent).toBe(String(res.score));
    expect(q('.rp-top b').textContent).toBe('Ausbaufähig – hier liegt viel Potenzial.');
    expect([...$$('.rp-cats > div')].map(d => [d.querySelector('span')!.textContent, d.querySelector('b')!.textContent]))
      .toEqual([['Technik', '50'], ['Inhalt', '50'], ['Social & Lokal', '100']]);
  });

  it.each([
    ['no search term, even with a position search', '', serpOf('Tischler', 3), 'https://www.holzmann-tischlerei.de/'],
    ['a search term without position search', 'Tischler', null, 'https://www.holzmann-tischlerei.de/ · Suchbegriff: „Tischler“'],
    ['a position for another term', 'Tischler', serpOf('Möbel', 3), 'https://www.holzmann-tischlerei.de/ · Suchbegriff: „Tischler“'],
    ['a position for the same term', 'Tischler', serpOf('Tischler', 3), 'https://www.holzmann-tischlerei.de/ · Suchbegriff: „Tischler“ · Google-Platz: 3'],
    ['the same term, not found', 'Tischler', serpOf('Tischler', null), 'https://www.holzmann-tischlerei.de/ · Suchbegriff: „Tischler“ · Google-Platz: 100+'],
  ])('sub-heading: %s', (_, kw, serp, text) => {
    render(result(MIXED, { kw }), { serp });
    expect(q('.sub').textContent).toBe(text);
  });

  it('lists the open steps with title, fix and gain, most important first', () => {
    render(result(MIXED));
    expect(q('ol').innerHTML).toBe(
      '<li><b>Titel b:</b> Tu b<br><small>Bringt: Bringt b</small></li>' +
      '<li><b>Titel c:</b> Tu c<br><small>Bringt: Bringt c</small></li>',
    );
  });

  it('says "Keine offenen Punkte." when nothing is open', () => {
    render(result([chk('tech', 'a', 'ok'), chk('content', 'd', 'info')]));
    expect(all('ol li')).toEqual(['Keine offenen Punkte.']);
  });

  it('lists every check, passed and info included, with category, status dot, title and finding', () => {
    render(result(MIXED));
    const rows = [...$$('.rp-all tbody tr')].map(tr => [
      ...[...tr.children].map(td => td.textContent), tr.querySelector('.st')!.className,
    ]);
    expect(rows).toEqual([
      ['Technik', 'Titel a', 'Befund a', 'st ok'], ['Technik', 'Titel b', 'Befund b', 'st bad'],
      ['Inhalt', 'Titel c', 'Befund c', 'st warn'], ['Inhalt', 'Titel d', 'Befund d', 'st info'],
      ['Social & Lokal', 'Titel e', 'Befund e', 'st ok'],
    ]);
    expect(all('.rp-all thead th')).toEqual(['Bereich', 'Prüfpunkt', 'Ergebnis']);
  });

  it('includes the speed checks under "Tempo" and the speed score among the categories', () => {
    const checks = [...MIXED, chk('speed', 'perf', 'warn'), chk('speed', 'lcp', 'ok')];
    render(result(checks, { speed: { perf: 70, lcp: 2, fcp: 1, cls: 0, tbt: 100 } }));
    expect(all('.rp-cats span')).toContain('Tempo');
    expect([...$$('.rp-all tbody tr')].filter(tr => tr.firstElementChild!.textContent === 'Tempo'))
      .toHaveLength(2);
  });
});

describe('comparison section', () => {
  it.each<[string, Rival[]]>([
    ['no comparison', []],
    ['every competitor failed', [{ url: 'https://rival-a.de/', error: 'Seite nicht erreichbar' }]],
  ])('is missing entirely with %s', (_, rivals) => {
    render(result(MIXED), { rivals });
    expect(q('.rp').textContent).not.toContain('Vergleich mit der Konkurrenz');
    expect(document.querySelector('#report .rp-cmp')).toBeNull();
  });

  const RIVALS: Rival[] = [
    rival('https://www.rival-a.de/', 1234, 'Tischler'),
    { url: 'https://kaputt.de/', error: 'Zeitüberschreitung' },
    rival('https://rival-b.de/leistungen', 80, 'Tischler'),
  ];
  const rows = () => $$('.rp-cmp tbody tr:not(.rp-when)').map(tr => [...tr.children].map(c => c.textContent));

  it('sets the own site beside the successful competitors, without marks or "Du · "', () => {
    render(result(MIXED), { rivals: RIVALS });
    expect(all('h2')).toEqual(['Die wichtigsten Schritte', 'Vergleich mit der Konkurrenz', 'Alle Prüfpunkte']);
    expect(all('.rp-cmp thead th')).toEqual(['', 'holzmann-tischlerei.de', 'rival-a.de', 'rival-b.de']);
    // Without a position search "Google-Platz" has no value anywhere and is left out; the own
    // result has no search term, so its "Suchbegriff im Titel" is the en dash.
    expect(rows().map(r => r[0])).toEqual(METRICS.map(m => m.label).filter(l => l !== 'Google-Platz'));
    expect(rows().find(r => r[0] === 'Wörter')).toEqual(['Wörter', '100', '1.234', '80']);
    expect(rows().find(r => r[0] === 'Suchbegriff im Titel')).toEqual(['Suchbegriff im Titel', '–', '✓', '✓']);
    expect($$('.rp-cmp .best, .rp-cmp .worst, .rp-cmp .me')).toHaveLength(0);
  });

  it('shows "Google-Platz" from the last position search, whatever its term', () => {
    render(result(MIXED, { kw: 'Tischler' }), { rivals: RIVALS, serp: serpOf('Möbel', null, ['rival-b.de', 'x.de']) });
    expect(q('.sub').textContent).not.toContain('Google-Platz');
    expect(rows().find(r => r[0] === 'Google-Platz')).toEqual(['Google-Platz', '100+', '100+', '1']);
  });
});

describe('escaping', () => {
  const EVIL = '<img src=x onerror="alert(1)">\'&';

  it('shows every value from the analysed page, the search and the competitors as text', () => {
    const url = 'https://evil.de/?q=' + EVIL;
    const checks = [chk('tech', 'a', 'bad', { title: EVIL, found: EVIL, fix: EVIL, gain: EVIL })];
    const bad = { ...chk('tech', 'b', 'ok'), status: 'ok"><script>x()</script>' } as unknown as Check;
    const res = result([...checks, bad], { url, kw: EVIL });
    const evilRival = rival('https://rival.de/', 5);
    render(res, {
      serp: { ...serpOf(EVIL, null), mine: EVIL as unknown as number },
      rivals: [{ ...evilRival, url: 'https://<b>x</b>.de/' }],
    });
    const rp = q('.rp');
    // Only the logo is an image, nothing carries a handler, no script came in.
    expect(rp.querySelectorAll('img')).toHaveLength(1);
    expect(rp.querySelectorAll('script, [onerror]')).toHaveLength(0);
    // Bold only where the report puts it: verdict, the one category score, the one step title.
    expect(rp.querySelectorAll('b')).toHaveLength(3);
    expect(q('.sub').textContent).toBe(`${url} · Suchbegriff: „${EVIL}“ · Google-Platz: ${EVIL}`);
    expect(q('.rp-all tbody td:nth-child(3)').textContent).toBe(EVIL);
    expect(q('ol li').textContent).toBe(`${EVIL}: ${EVIL}Bringt: ${EVIL}`);
    expect(all('.rp-cmp thead th')[2]).toBe('https://<b>x</b>.de/');
  });
});

describe('buildReport', () => {
  it('does nothing without an analysis and fills the report element from the state', () => {
    buildReport();
    expect(q('#report').innerHTML).toBe('');
    S.res = result(MIXED);
    buildReport();
    expect(q('#report .rp h1').textContent).toBe('holzmann-tischlerei.de');
  });

  it('adds the site audit after the comparison only while it belongs to the analysed site', () => {
    S.res = result(MIXED);
    const checked = { url: 'https://holzmann-tischlerei.de/', status: 200, checked: true, score: 70, note: '' };
    const audit = { host: 'holzmann-tischlerei.de', complete: true, score: 70, findings: [], pages: [checked] } as unknown as SiteAudit;
    S.site = { audit, run: null, sort: 'url', asc: true, q: '' };
    buildReport();
    expect(all('h2')).toEqual(['Die wichtigsten Schritte', 'Ganze Website', 'Schwächste Seiten', 'Alle Prüfpunkte']);
    S.site.audit = { ...audit, host: 'andere-firma.de' };
    buildReport();
    expect(all('h2')).toEqual(['Die wichtigsten Schritte', 'Alle Prüfpunkte']);
  });
});

describe('dates of stored results', () => {
  it('dates the kept site audit, says it is older than the analysis, and dates each compared site', () => {
    const analysedAt = new Date(2026, 0, 5, 9, 7).getTime();
    S.res = result(MIXED, { at: analysedAt });
    const checked = { url: 'https://holzmann-tischlerei.de/', status: 200, checked: true, score: 70, note: '' };
    const audit = { host: 'holzmann-tischlerei.de', at: new Date(2025, 11, 20, 16, 0).getTime(), complete: true, score: 70, findings: [], pages: [checked] } as unknown as SiteAudit;
    S.site = { audit, run: null, sort: 'url', asc: true, q: '' };
    buildReport();
    expect(q('.rp').textContent).toContain('Ganze WebsiteWebsite-Prüfung vom 20. Dezember 2025. Sie ist älter als die Analyse oben vom 5. Januar 2026');
    S.site = null;

    const older = { ...rival('https://www.rival-a.de/', 500), at: new Date(2025, 11, 28, 10, 0).getTime() };
    render(result(MIXED, { at: analysedAt }), { rivals: [older] });
    const last = $$('.rp-cmp tbody tr').pop()!;
    expect([...last.children].map(c => c.textContent)).toEqual(['Analysiert am', '5.1.2026', '28.12.2025']);
  });
});

describe('printReport', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    document.title = 'Orvix Ranking – Kalmundo';
  });

  it('prints under the host and the day of printing, and restores the title 1500 ms later', async () => {
    // Analysed on New Year's Eve, printed on 5 January.
    vi.setSystemTime(new Date(2026, 0, 5, 10, 0));
    S.res = result(MIXED, { at: new Date(2025, 11, 31, 23, 30).getTime() });
    const titles: string[] = [];
    vi.spyOn(window, 'print').mockImplementation(() => { titles.push(document.title); });
    initReport();
    q<HTMLButtonElement>('#pdfBtn').disabled = false;
    q('#pdfBtn').click();
    expect(window.print).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(150);
    expect(titles).toEqual(['Orvix Ranking – holzmann-tischlerei.de – 5.1.2026']);
    expect(q('.rp-head div').textContent).toBe('Orvix Ranking · Website-Analyse31. Dezember 2025');
    await vi.advanceTimersByTimeAsync(1499);
    expect(document.title).toBe('Orvix Ranking – holzmann-tischlerei.de – 5.1.2026');
    await vi.advanceTimersByTimeAsync(1);
    expect(document.title).toBe('Orvix Ranking – Kalmundo');
  });

  it('restores the title after a print call that throws, and says so', async () => {
    S.res = result(MIXED);
    vi.spyOn(window, 'print').mockImplementation(() => { throw new Error('abgebrochen'); });
    const done = printReport();
    await vi.advanceTimersByTimeAsync(150);
    await done;
    expect(document.title).toMatch(/^Orvix Ranking – holzmann-tischlerei\.de – /);
    expect(q('#toast').textContent).toBe('Der Bericht konnte nicht gedruckt werden.');
    await vi.advanceTimersByTimeAsync(1500);
    expect(document.title).toBe('Orvix Ranking – Kalmundo');
  });

  it('a second click before the restore still brings back the original title', async () => {
    S.res = result(MIXED);
    vi.spyOn(window, 'print').mockImplementation(() => {});
    void printReport();
    await vi.advanceTimersByTimeAsync(1000);
    void printReport();
    await vi.advanceTimersByTimeAsync(3000);
    expect(document.title).toBe('Orvix Ranking – Kalmundo');
    expect(window.print).toHaveBeenCalledTimes(2);
  });

  it('does nothing without an analysis', async () => {
    vi.spyOn(window, 'print').mockImplementation(() => {});
    await printReport();
    await vi.advanceTimersByTimeAsync(2000);
    expect(window.print).not.toHaveBeenCalled();
    expect(document.title).toBe('Orvix Ranking – Kalmundo');
    expect(q('#report').innerHTML).toBe('');
  });
});
