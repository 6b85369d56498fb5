// @vitest-environment jsdom
// The card "Verlauf" on the page's real markup: what the other views announce is kept and
// compared, a hostile import is shown as text only, the report gets its progress section.

import 'fake-indexeddb/auto';
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { historyDb, importHistory, initHistory } from '../../../web/history/card';
import { siteEntries } from '../../../web/history/store';
import { EXPORT_FORMAT, EXPORT_VERSION } from '../../../web/history/validate';
import { buildReport } from '../../../web/report/report';
import { S } from '../../../web/frame/state';
import type { AnalysisResult } from '../../../web/engine/types';
import { analysis, audit, chk, DAY, finding, loadPage, SITE, T0 } from './fixtures';

const card = () => document.getElementById('histCard')!;
const text = (sel: string) => card().querySelector(sel)?.textContent ?? '';
const settle = () => new Promise(r => setTimeout(r, 30));

async function announce(type: string, detail: unknown): Promise<void> {
  document.dispatchEvent(new CustomEvent(type, { detail }));
  // The card redraws after the database answered.
  for (let i = 0; i < 50 && !card().innerHTML.includes(String((detail as { at?: number }).at ?? '')); i++) await settle();
  await settle();
}

async function analysed(res: AnalysisResult): Promise<void> {
  S.res = res;
  await announce('orvix:analysis', res);
}

beforeAll(() => {
  loadPage();
  initHistory();
});
beforeEach(() => {
  S.hist = null;
  S.res = null;
});

describe('the card after announced results', () => {
  it('keeps every analysis, draws the chart and lists what changed since the last one', async () => {
    const site = 'https://tischler-eins.de';
    const first = analysis([chk('tech', 'https', 'bad'), chk('content', 'h2', 'ok'), chk('kw', 'kwTitle', 'bad')], T0, { url: site + '/', kw: 'Tischler' });
    await analysed(first.res);
    expect(card().hidden).toBe(false);
    expect(card().textContent).toContain('Erste Prüfung dieser Website');

    await announce('orvix:site-audit', audit(T0 + 1000, [finding('broken', 'bad')], { start: site + '/' }).audit);
    await announce('orvix:autofix', { kind: 'commit', sha: 'b'.repeat(40), at: T0 + 2000, site });
    await announce('orvix:site-audit', audit(T0 + DAY, [finding('broken', 'ok'), finding('dupTitle', 'warn')], { start: site + '/' }).audit);
    const second = analysis([chk('tech', 'https', 'ok'), chk('content', 'h2', 'bad'), chk('kw', 'kwTitle', 'ok')], T0 + DAY + 5, { url: site + '/', kw: 'Schreiner' });
    await analysed(second.res);

    expect(card().querySelectorAll('svg.hist-chart circle')).toHaveLength(2);
    expect(text('#histDelta')).toBe(`${first.res.score} → ${second.res.score}`);
    const since = text('.hist-since');
    expect(since).toContain('Seit der letzten Prüfung am 5. Januar 2026');
    expect(since).toContain('nach Auto-Fix vom 5. Januar 2026');
    expect(since).toContain('Der Suchbegriff hat sich geändert: „Tischler“ → „Schreiner“');
    expect(since).toContain('Besser geworden (1)Titel https (Kritisch → Gut)');
    expect(since).toContain('Schlechter geworden (1)Titel h2 (Gut → Kritisch)');
    expect(since).not.toContain('kwTitle');
    expect(since).toContain('Neue Baustellen auf der Website (1)Befund dupTitle');
    expect(since).toContain('Auf der Website behoben (1)Befund broken');
    expect(card().querySelectorAll('.hist-list > li')).toHaveLength(5);

    // What the card shows is in the database as well.
    const kept = await siteEntries((await historyDb())!, site);
    expect(kept.map(e => e.kind)).toEqual(['analysis', 'audit', 'fix', 'audit', 'analysis']);

    // A past entry opens read-only and closes again.
    (card().querySelector(`[data-hk="analysis"][data-hat="${T0}"]`) as HTMLElement).click();
    expect(text('#histPast')).toContain('nur ansehen');
    expect(text('#histPast')).toContain('Titel https');
    (card().querySelector('#histClose') as HTMLElement).click();
    expect(card().querySelector('#histPast')).toBeNull();

    // The report shows the progress from the first analysis.
    buildReport();
    const report = document.getElementById('report')!.textContent ?? '';
    expect(report).toContain(`Fortschritt`);
    expect(report).toContain(`Erste Prüfung am 5. Januar 2026: ${first.res.score} Punkte`);
    expect(report).toContain(`Letzte Prüfung am 6. Januar 2026: ${second.res.score} Punkte`);
    expect(report).toContain('Seitdem behoben:Titel https');
  });

  it('leaves the report without progress for a site analysed once', async () => {
    await analysed(analysis([chk('tech', 'https', 'bad')], T0, { url: 'https://nur-einmal.de/' }).res);
    buildReport();
    expect(document.getElementById('report')!.textContent).not.toContain('Fortschritt');
  });
});

describe('like with like', () => {
  it('compares a sub-page with its own analysis before, names each entry\'s page, and says when a speed test is in one only', async () => {
    const site = 'https://seiten-vergleich.de';
    const home = analysis([chk('tech', 'https', 'ok'), chk('content', 'alt', 'ok')], T0, { url: site + '/' });
    const sub = analysis([chk('tech', 'https', 'ok'), chk('content', 'alt', 'bad')], T0 + DAY, { url: site + '/kuechen' });
    await analysed(home.res);
    await analysed(sub.res);
    expect(card().querySelector('#histDelta')).toBeNull();
    expect(card().textContent).toContain('Erste Prüfung dieser Seite');
    expect([...card().querySelectorAll('.hist-list > li')].map(li => li.textContent))
      .toEqual([expect.stringContaining('Punkte · /kuechen'), expect.stringContaining('Punkte · /')]);

    const timed = analysis([chk('tech', 'https', 'ok'), chk('content', 'alt', 'ok'), chk('speed', 'perf', 'bad', { w: 8 })], T0 + 2 * DAY,
      { url: site + '/kuechen', speed: { perf: 20, lcp: 6, fcp: 3, cls: 0.3, tbt: 900 } });
    await analysed(timed.res);
    expect(text('#histDelta')).toBe('50 → 100');
    expect(text('.hist-since')).toContain('Seite /kuechen');
    expect(text('.hist-since')).toContain('Nur die neue Analyse hat einen Tempo-Test – die Punkte zählen nur die Prüfungen, die beide haben.');
    buildReport();
    const report = document.getElementById('report')!.textContent ?? '';
    expect(report).toContain(`Seite ${site}/kuechen`);
    expect(report).toContain('Erste Prüfung am 6. Januar 2026: 50 Punkte');
    expect(report).toContain('Letzte Prüfung am 7. Januar 2026: 100 Punkte');
  });
});

describe('a long history', () => {
  it('lists the newest entries and all of them on request', async () => {
    const site = 'https://viele-pruefungen.de';
    const list = Array.from({ length: 20 }, (_, i) => analysis([chk('tech', 'a', i % 2 ? 'ok' : 'bad')], T0 + i * DAY, { url: site + '/' }));
    const doc = JSON.stringify({ format: EXPORT_FORMAT, version: EXPORT_VERSION, site, exported: T0, entries: list });
    await importHistory({ size: doc.length, text: async () => doc });
    await analysed(list[19].res);
    const rows = () => card().querySelectorAll('.hist-list > li').length;
    expect(rows()).toBe(16);
    expect(text('#histAll')).toBe('Alle 20 Einträge zeigen');
    expect(card().querySelectorAll('svg.hist-chart circle')).toHaveLength(20);
    (card().querySelector('#histAll') as HTMLElement).click();
    expect(rows()).toBe(20);
  });
});

describe('redrawing', () => {
  it('keeps the rows, the file field and the focus of what did not change when a new analysis comes', async () => {
    const site = 'https://neu-gezeichnet.de';
    const one = analysis([chk('tech', 'a', 'bad')], T0, { url: site + '/' });
    const two = analysis([chk('tech', 'a', 'ok')], T0 + DAY, { url: site + '/' });
    await analysed(one.res);
    await analysed(two.res);
    const rowOf = (at: number) => card().querySelector(`[data-hk="analysis"][data-hat="${at}"]`) as HTMLElement;
    const before = { first: rowOf(T0), second: rowOf(T0 + DAY), file: card().querySelector('#histFile') };
    before.first.focus();

    await analysed(analysis([chk('tech', 'a', 'warn')], T0 + 2 * DAY, { url: site + '/' }).res);
    expect(card().querySelectorAll('.hist-list > li')).toHaveLength(3);
    expect(rowOf(T0)).toBe(before.first);
    expect(rowOf(T0 + DAY)).toBe(before.second);
    expect(card().querySelector('#histFile')).toBe(before.file);
    expect(document.activeElement).toBe(before.first);
    // Newest first, and the changes follow the newest analysis.
    expect(card().querySelector('.hist-list > li button')?.getAttribute('data-hat')).toBe(String(T0 + 2 * DAY));
    expect(text('.hist-since')).toContain('Schlechter geworden (1)');

    // Opening an entry redraws only its row; the others stay.
    before.second.click();
    expect(rowOf(T0)).toBe(before.first);
    expect(rowOf(T0 + DAY).closest('li')?.classList.contains('on')).toBe(true);
  });
});

describe('what the card keeps', () => {
  it('is a copy: a result changed after it was announced changes neither the list nor what the database holds', async () => {
    const site = 'https://kopie-bleibt.de';
    const one = analysis([chk('tech', 'a', 'bad'), chk('kw', 'kwTitle', 'bad')], T0, { url: site + '/', kw: 'Tischler' });
    const announced = structuredClone(one.res);
    await analysed(one.res);
    // What a re-score in place did to the result on show.
    one.res.kw = 'Schreiner';
    one.res.checks[1].status = 'ok';
    one.res.score = 99;
    const kept = await siteEntries((await historyDb())!, site);
    expect(kept.map(e => (e as any).res)).toEqual([announced]);
    expect(S.hist!.entries).toEqual(kept);
  });
});

describe('an import dated in the future', () => {
  it('is refused with its reason; the kept analyses and a later real one stay', async () => {
    const site = 'https://zukunft-importiert.de';
    const kept = [0, 1].map(i => analysis([chk('tech', 'a', 'bad')], T0 + i * DAY, { url: site + '/' }));
    await analysed(kept[0].res);
    await analysed(kept[1].res);
    const y2200 = new Date(2200, 0, 1).getTime();
    const future = Array.from({ length: 50 }, (_, i) => analysis([chk('tech', 'a', 'ok')], y2200 + i * DAY, { url: site + '/' }));
    const doc = JSON.stringify({ format: EXPORT_FORMAT, version: EXPORT_VERSION, site, exported: y2200, entries: future });
    await importHistory({ size: doc.length, text: async () => doc });
    expect(document.getElementById('toast')!.textContent)
      .toBe('0 Einträge übernommen, 50 ungültig und übersprungen (Eintrag 1: Datum liegt in der Zukunft, …).');
    const later = analysis([chk('tech', 'a', 'ok')], Date.now(), { url: site + '/' });
    await analysed(later.res);
    const list = await siteEntries((await historyDb())!, site);
    expect(list.map(e => e.at)).toEqual([T0, T0 + DAY, later.res.at]);
  });
});

describe('a hostile import', () => {
  it('shows script in every text as text and runs nothing', async () => {
    const evil = '<img src=x onerror="window.__ran=1"><script>window.__ran=1</script>';
    const e = analysis([chk('tech', 'https', 'bad', { title: evil, found: evil, fix: evil, gain: evil, code: evil })], T0, { kw: evil }) as any;
    for (const k of ['title', 'desc', 'lang', 'robotsMeta', 'first100', 'text', 'firstP']) e.res.d[k] = evil;
    const doc = JSON.stringify({ format: EXPORT_FORMAT, version: EXPORT_VERSION, site: SITE, exported: T0, entries: [e] });
    S.res = analysis([], T0 + DAY).res;
    S.hist = { site: null, entries: [], open: null, all: false, note: '' };
    await analysed(S.res);
    await importHistory({ size: doc.length, text: async () => doc });
    expect(document.getElementById('toast')!.textContent).toBe('1 Eintrag übernommen.');
    (card().querySelector(`[data-hk="analysis"][data-hat="${T0}"]`) as HTMLElement).click();
    expect(card().querySelectorAll('img, script')).toHaveLength(0);
    expect(card().textContent).toContain(evil);
    expect((window as any).__ran).toBeUndefined();
  });
});
