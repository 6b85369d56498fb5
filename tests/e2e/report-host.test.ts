// The customer report printed for real by the desktop host: WebKit's print operation writes the
// PDF to a file (the test build's print path), and poppler reads it back. Pictures of the pages
// go to tests/e2e/screens/ (not committed).

import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { appPage, launchHost, type ElementRef, type Host, type Session } from './support/host';
import { A4, isA4, pageGrey, pageImages, pageTexts, pdfInfo, pdfWritten, renderPage, wordBoxes } from './support/pdf';
import { FRAME_TEXTS, positions, scenarioScript } from './report/print';
import { headRepeated, ink, noRowSplit, orphanedHeadings, strandedPages, tableApart, withinWidth } from './report/paper';
import { SITE_DIR } from './analysis-stack';
import { startWebsite, type Website } from '../standins/website';

const SCREENS = fileURLToPath(new URL('./screens/', import.meta.url));
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const ENTER = '\uE007';

let service: { base: string; stop(): Promise<void> };
let site: Website;
let rivals: Website[] = [];
let host: Host;
let dir: string;
let pdf: string;

async function type(s: Session, css: string, text: string): Promise<void> {
  const el: ElementRef = await s.find(css);
  await s.cmd('POST', `/element/${el[ELEMENT]}/clear`, {});
  await s.cmd('POST', `/element/${el[ELEMENT]}/value`, { text });
}

beforeAll(async () => {
  mkdirSync(SCREENS, { recursive: true });
  dir = mkdtempSync(join(tmpdir(), 'orvix-report-'));
  pdf = join(dir, 'bericht.pdf');
  const running = process.env.ORVIX_E2E_SERVICE;
  service = running
    ? { base: running, stop: async () => {} }
    : await (await import('./support/service')).startService(['--allow-private']);
  site = await startWebsite(SITE_DIR);
  // Competitors must be other hosts than the own site: other loopback addresses.
  rivals = await Promise.all([2, 3].map(i => startWebsite(SITE_DIR, { host: `127.0.0.${i}` })));
  host = await launchHost({ serviceBase: service.base, env: { ORVIX_PRINT_PDF: pdf } });
  await appPage(host.session);
});
afterAll(async () => {
  await host?.stop(true);
  await site?.close();
  for (const r of rivals) await r.close();
  await service?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

describe('report printed by the desktop host', () => {
  it('"PDF-Bericht" prints the analysis and the comparison as an A4 document with nothing of the application', async () => {
    const s = host.session;
    await type(s, '#url', site.origin + '/');
    await type(s, '#kw', 'Tischler Bielefeld' + ENTER);
    await s.until(`!document.getElementById('aRes').hidden && document.getElementById('loading').hidden`, 30_000);
    // Two competitors and one that cannot be reached, which the report leaves out.
    await s.click(await s.find('[data-tab="konkurrenz"]'));
    await type(s, '#rivals', [rivals[0].origin + '/leistungen.html', rivals[1].origin + '/referenzen.html', 'http://127.0.0.9:9/'].join(', '));
    await s.click(await s.find('#cmpBtn'));
    await s.until(`!document.getElementById('cmpCard').hidden && !document.getElementById('cmpBtn').disabled`, 30_000);
    const before = await s.exec<string>('return document.title;');

    rmSync(pdf, { force: true });
    await s.click(await s.find('#pdfBtn'));
    await pdfWritten(pdf);

    const info = pdfInfo(pdf);
    expect(isA4(info)).toBe(true);
    const text = pageTexts(pdf).join(' ');
    const head = positions(text, [
      'Orvix Ranking · Website-Analyse', '127.0.0.1', 'Tischler Bielefeld', 'Die wichtigsten Schritte', 'Bringt:',
      'Vergleich mit der Konkurrenz', '127.0.0.2', '127.0.0.3', 'Punktzahl', 'Wörter', 'HTTPS', 'Alle Prüfpunkte', 'Bereich', 'Prüfpunkt', 'Ergebnis', 'Erstellt mit Orvix Ranking 1.0.0',
    ]);
    expect(head.every(p => p >= 0), text).toBe(true);
    for (const t of FRAME_TEXTS) expect(text).not.toContain(t);
    expect(text).not.toContain('127.0.0.9');
    // Our report puts our dot before the host.
    expect(text).toContain('.127.0.0.1');
    const words = wordBoxes(pdf);
    expect(noRowSplit(words)).toEqual([]);
    expect(orphanedHeadings(words)).toEqual([]);
    // The comparison is short: it moves to a page with its heading instead of leaving a few rows.
    expect(tableApart(words, ['Vergleich', 'Konkurrenz'], 'HTTPS')).toEqual([]);
    expect(strandedPages(words, info.height)).toEqual([]);
    // The document title carried the print day at the print call and comes back afterwards.
    // (The PDF's own title is read whenever WebKit renders, which may be after the restore.)
    const today = await s.exec<string>('const d = new Date(); return d.getDate() + "." + (d.getMonth() + 1) + "." + d.getFullYear();');
    expect(await s.exec('return window.__orvixPrintedTitles;')).toEqual([`Orvix Ranking – 127.0.0.1 – ${today}`]);
    await s.until(`document.title === ${JSON.stringify(before)}`, 5000);
    // Dark print on white paper: the application's dark theme stays on screen.
    const paper = ink(pageGrey(pdf, 1));
    expect(paper.white, JSON.stringify(paper)).toBeGreaterThan(0.75);
    expect(paper.dark, JSON.stringify(paper)).toBeGreaterThan(0.001);
    for (let p = 1; p <= Math.min(info.pages, 2); p++) renderPage(pdf, p, join(SCREENS, `report-host-${p}`));
  });

  it('a long hostile report stays inside the page, runs nothing and splits no table row', async () => {
    const s = host.session;
    const n = await s.exec<number>(`${await scenarioScript()}; return window.orvixReportScenario('hostile');`);
    expect(n).toBe(40);
    rmSync(pdf, { force: true });
    await s.exec('window.print();');
    await pdfWritten(pdf);

    const info = pdfInfo(pdf);
    expect(isA4(info)).toBe(true);
    expect(info.pages).toBeGreaterThan(1);
    const words = wordBoxes(pdf);
    expect(withinWidth(words, A4.width)).toEqual([]);
    expect(noRowSplit(words)).toEqual([]);
    expect(orphanedHeadings(words)).toEqual([]);
    expect(tableApart(words, ['Vergleich', 'Konkurrenz'], 'HTTPS')).toEqual([]);
    expect(strandedPages(words, info.height)).toEqual([]);
    expect(pageTexts(pdf).join(' ')).toContain('<script>window.__ran = true</script>');
    expect(await s.exec('return window.__ran === undefined;')).toBe(true);
    for (let p = 1; p <= Math.min(info.pages, 3); p++) renderPage(pdf, p, join(SCREENS, `report-host-hostile-${p}`));
  });

  it('an agency\'s report: its logo and name instead of the maker\'s, and the table head on every page it goes on to', async () => {
    const s = host.session;
    expect(await s.exec<number>(`${await scenarioScript()}; return window.orvixReportScenario('agency');`)).toBe(40);
    rmSync(pdf, { force: true });
    await s.exec('window.print();');
    await pdfWritten(pdf);

    const text = pageTexts(pdf).join(' ');
    expect(text).toContain('Webagentur Muster');
    expect(text).toContain('muster-web.de · 0521 987654');
    expect(text).not.toMatch(/kalmundo|Orvix Ranking|Erstellt mit/i);
    // Not even our dot before the host.
    expect(text).toContain('a'.repeat(30));
    expect(text).not.toContain('.' + 'a'.repeat(30));
    // The agency's logo is the one picture of the head.
    expect(pageImages(pdf, 1)).toEqual([{ width: 240, height: 80 }]);
    for (let p = 1; p <= pdfInfo(pdf).pages; p++) renderPage(pdf, p, join(SCREENS, `report-host-agency-${p}`));
    const words = wordBoxes(pdf);
    expect(pdfInfo(pdf).pages).toBeGreaterThan(2);
    expect(headRepeated(words)).toEqual([]);
    expect(noRowSplit(words)).toEqual([]);
    expect(orphanedHeadings(words)).toEqual([]);
    expect(strandedPages(words, A4.height)).toEqual([]);
  });

  it('"PDF-Bericht" with an agency\'s name: the title and the paper carry its name, nothing of ours', async () => {
    const s = host.session;
    await s.exec(`localStorage.setItem('or.rpName', JSON.stringify('Webagentur Muster'));`);
    try {
      rmSync(pdf, { force: true });
      await s.click(await s.find('#pdfBtn'));
      await pdfWritten(pdf);
      const today = await s.exec<string>('const d = new Date(); return d.getDate() + "." + (d.getMonth() + 1) + "." + d.getFullYear();');
      expect((await s.exec<string[]>('return window.__orvixPrintedTitles;')).at(-1)).toBe(`Webagentur Muster – 127.0.0.1 – ${today}`);
      const text = pageTexts(pdf).join(' ');
      expect(text).toContain('Webagentur Muster');
      expect(text).toContain('127.0.0.1');
      expect(text).not.toContain('.127.0.0.1');
      expect(text).not.toMatch(/kalmundo|Orvix Ranking|Erstellt mit/i);
      expect(strandedPages(wordBoxes(pdf), A4.height)).toEqual([]);
    } finally {
      await s.exec(`localStorage.removeItem('or.rpName');`);
    }
  });
});
