// The customer report printed by headless Chromium, for comparison with the desktop host's
// WebKit: the same journey and the same hostile report, read back with poppler. Pictures of
// the pages go to tests/e2e/screens/ (not committed).

import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { analyse, settled, startStack, type Stack } from './analysis-stack';
import { isA4, pageGrey, pageImages, pageTexts, pdfInfo, renderPage, wordBoxes } from './support/pdf';
import { FRAME_TEXTS, positions, scenarioScript } from './report/print';
import { SITE_DIR } from './analysis-stack';
import { startWebsite, type Website } from '../standins/website';
import { headRepeated, ink, noRowSplit, orphanedHeadings, strandedPages, tableApart, withinWidth } from './report/paper';

const SCREENS = fileURLToPath(new URL('./screens/', import.meta.url));

let stack: Stack;
let rivals: Website[] = [];
let dir: string;

beforeAll(async () => {
  mkdirSync(SCREENS, { recursive: true });
  dir = mkdtempSync(join(tmpdir(), 'orvix-report-'));
  stack = await startStack();
  // Competitors must be other hosts than the own site: other loopback addresses.
  rivals = await Promise.all([2, 3].map(i => startWebsite(SITE_DIR, { host: `127.0.0.${i}` })));
});
afterAll(async () => {
  await stack?.close();
  for (const r of rivals) await r.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

/** Prints the page as the print dialog would, with the page's own size and colours. */
async function print(page: Page, name: string): Promise<string> {
  const file = join(dir, name + '.pdf');
  await page.pdf({ path: file, preferCSSPageSize: true, printBackground: true });
  return file;
}

describe('report printed by Chromium', () => {
  it('"PDF-Bericht" prints the analysis and the comparison as an A4 document with nothing of the application', async () => {
    const { ctx, page } = await stack.open();
    // Headless Chromium's print call never returns; the PDF comes from the protocol instead.
    await page.evaluate(() => {
      window.print = () => { (window as unknown as { printedAs: string }).printedAs = document.title; };
    });
    await analyse(page, stack.site.origin + '/', 'Tischler Bielefeld');
    await settled(page);
    await page.click('[data-tab="konkurrenz"]');
    await page.fill('#rivals', [rivals[0].origin + '/leistungen.html', rivals[1].origin + '/referenzen.html', 'http://127.0.0.9:9/'].join('\n'));
    await page.click('#cmpBtn');
    await page.waitForFunction(() => !document.getElementById('cmpCard')!.hidden && !(document.getElementById('cmpBtn') as HTMLButtonElement).disabled);
    await page.click('#pdfBtn');
    const printedAs = await (await page.waitForFunction(() => (window as unknown as { printedAs?: string }).printedAs)).jsonValue();
    // The page's own day: its time zone is Berlin's, not necessarily the test machine's.
    const today = await page.evaluate(() => { const d = new Date(); return `${d.getDate()}.${d.getMonth() + 1}.${d.getFullYear()}`; });
    expect(printedAs).toBe(`Orvix Ranking – 127.0.0.1 – ${today}`);
    const file = await print(page, 'journey');

    expect(isA4(pdfInfo(file))).toBe(true);
    const text = pageTexts(file).join(' ');
    const head = positions(text, [
      'Orvix Ranking · Website-Analyse', '127.0.0.1', 'Tischler Bielefeld', 'Die wichtigsten Schritte', 'Bringt:',
      'Vergleich mit der Konkurrenz', '127.0.0.2', '127.0.0.3', 'Punktzahl', 'Wörter', 'HTTPS', 'Alle Prüfpunkte', 'Bereich', 'Prüfpunkt', 'Ergebnis', 'Erstellt mit Orvix Ranking 1.0.0',
    ]);
    expect(head.every(p => p >= 0), text).toBe(true);
    for (const t of FRAME_TEXTS) expect(text).not.toContain(t);
    expect(text).not.toContain('127.0.0.9');
    // Our report puts our dot before the host.
    expect(text).toContain('.127.0.0.1');
    const words = wordBoxes(file);
    expect(noRowSplit(words)).toEqual([]);
    expect(orphanedHeadings(words)).toEqual([]);
    // The comparison is short: it moves to a page with its heading instead of leaving a few rows.
    expect(tableApart(words, ['Vergleich', 'Konkurrenz'], 'HTTPS')).toEqual([]);
    expect(strandedPages(words, pdfInfo(file).height)).toEqual([]);
    await page.waitForFunction(() => document.title === 'Orvix Ranking – Kalmundo', null, { timeout: 5000 });
    // Dark print on white paper: the application's dark theme stays on screen.
    const paper = ink(pageGrey(file, 1));
    expect(paper.white, JSON.stringify(paper)).toBeGreaterThan(0.75);
    expect(paper.dark, JSON.stringify(paper)).toBeGreaterThan(0.001);
    for (let p = 1; p <= Math.min(pdfInfo(file).pages, 2); p++) renderPage(file, p, join(SCREENS, `report-chromium-${p}`));
    await ctx.close();
  });

  it('a long hostile report stays inside the page, runs nothing and splits no table row', async () => {
    const { ctx, page } = await stack.open();
    const dialogs: string[] = [];
    page.on('dialog', d => { dialogs.push(d.message()); void d.dismiss(); });
    await page.evaluate(await scenarioScript());
    expect(await page.evaluate(() => window.orvixReportScenario('hostile'))).toBe(40);
    const file = await print(page, 'hostile');

    const info = pdfInfo(file);
    expect(isA4(info)).toBe(true);
    expect(info.pages).toBeGreaterThan(1);
    const words = wordBoxes(file);
    expect(withinWidth(words, info.width)).toEqual([]);
    expect(noRowSplit(words)).toEqual([]);
    expect(orphanedHeadings(words)).toEqual([]);
    expect(tableApart(words, ['Vergleich', 'Konkurrenz'], 'HTTPS')).toEqual([]);
    expect(strandedPages(words, info.height)).toEqual([]);
    expect(pageTexts(file).join(' ')).toContain('<script>window.__ran = true</script>');
    expect(await page.evaluate(() => window.__ran)).toBeUndefined();
    expect(dialogs).toEqual([]);
    for (let p = 1; p <= Math.min(info.pages, 3); p++) renderPage(file, p, join(SCREENS, `report-chromium-hostile-${p}`));
    await ctx.close();
  });

  it('an agency\'s report: its logo and name instead of the maker\'s, and the table head on every page it goes on to', async () => {
    const { ctx, page } = await stack.open();
    await page.evaluate(await scenarioScript());
    expect(await page.evaluate(() => window.orvixReportScenario('agency'))).toBe(40);
    const file = await print(page, 'agency');

    const text = pageTexts(file).join(' ');
    expect(text).toContain('Webagentur Muster');
    expect(text).toContain('muster-web.de · 0521 987654');
    expect(text).not.toMatch(/kalmundo|Orvix Ranking|Erstellt mit/i);
    // Not even our dot before the host.
    expect(text).toContain('a'.repeat(30));
    expect(text).not.toContain('.' + 'a'.repeat(30));
    expect(pageImages(file, 1)).toEqual([{ width: 240, height: 80 }]);
    const words = wordBoxes(file);
    expect(pdfInfo(file).pages).toBeGreaterThan(2);
    expect(headRepeated(words)).toEqual([]);
    expect(noRowSplit(words)).toEqual([]);
    expect(orphanedHeadings(words)).toEqual([]);
    expect(strandedPages(words, pdfInfo(file).height)).toEqual([]);
    for (let p = 1; p <= Math.min(pdfInfo(file).pages, 4); p++) renderPage(file, p, join(SCREENS, `report-chromium-agency-${p}`));
    await ctx.close();
  });

  it('"PDF-Bericht" with an agency\'s name: the title and the paper carry its name, nothing of ours', async () => {
    const { ctx, page } = await stack.open();
    await page.evaluate(() => {
      localStorage.setItem('or.rpName', JSON.stringify('Webagentur Muster'));
      window.print = () => { (window as unknown as { printedAs: string }).printedAs = document.title; };
    });
    await analyse(page, stack.site.origin + '/', 'Tischler Bielefeld');
    await settled(page);
    await page.click('#pdfBtn');
    const printedAs = await (await page.waitForFunction(() => (window as unknown as { printedAs?: string }).printedAs)).jsonValue();
    const today = await page.evaluate(() => { const d = new Date(); return `${d.getDate()}.${d.getMonth() + 1}.${d.getFullYear()}`; });
    expect(printedAs).toBe(`Webagentur Muster – 127.0.0.1 – ${today}`);
    const file = await print(page, 'agency-button');
    const text = pageTexts(file).join(' ');
    expect(text).toContain('Webagentur Muster');
    expect(text).toContain('127.0.0.1');
    expect(text).not.toContain('.127.0.0.1');
    expect(text).not.toMatch(/kalmundo|Orvix Ranking|Erstellt mit/i);
    expect(strandedPages(wordBoxes(file), pdfInfo(file).height)).toEqual([]);
    await ctx.close();
  });
});
