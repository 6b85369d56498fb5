// The site audit in headless Chromium with the real companion service: a generated site of
// about 60 addresses with every cross-page fault planted, the card's counts, findings and
// table, a row click, the CSV read back with Python's csv module, and a cancel halfway.

import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { analyse, settled, startStack, type Stack } from './analysis-stack';
import { startCrawlSite, type CrawlSite } from '../standins/crawl-site';

let stack: Stack;
let site: CrawlSite;
let ctx: BrowserContext;
let page: Page;

const texts = (sel: string) => page.$$eval(sel, els => els.map(e => (e.textContent ?? '').trim()));
const path = (u: string) => new URL(u).pathname;

beforeAll(async () => {
  stack = await startStack();
  site = await startCrawlSite({ count: 46, big: true });
  ({ ctx, page } = await stack.open());
});
afterAll(async () => {
  await ctx?.close();
  await site?.close();
  await stack?.close();
});

async function auditDone(): Promise<void> {
  await page.waitForSelector('#siteCsv', { timeout: 60_000 });
}

describe('site audit', () => {
  it('crawls the whole site within robots.txt and shows counts, findings and the table', async () => {
    await analyse(page, site.origin + '/', '');
    await page.waitForSelector('#siteGo');
    await settled(page);
    expect(await page.textContent('#siteGo')).toBe('Alle Seiten prüfen');
    site.hits.length = 0;
    await page.click('#siteGo');
    await page.waitForSelector('#siteStop');
    await auditDone();

    // Every address once – the /alt chain hop by hop, so /seite-2 only once – the start page and the
    // sitemap index as the analysis read them, and the blocked ones, mail, script and foreign links never.
    const asked = site.hits.filter(h => !h.endsWith('.xml'));
    expect(asked.filter(h => ['/seite-2', '/alt', '/zwischen'].includes(h)).sort()).toEqual(['/alt', '/seite-2', '/zwischen']);
    expect(new Set(asked).size).toBe(asked.length);
    expect(asked).not.toContain('/');
    expect(asked.some(h => h.startsWith('/intern/'))).toBe(false);
    expect(site.hits.filter(h => h.endsWith('.xml')).sort()).toEqual(['/sitemap-1.xml', '/sitemap-2.xml']);

    // 46 numbered pages, home, /extra, /riesig, /noindex, /vergessen, /kanon, /ohne, the 404, the 500 and the PDF.
    expect(await texts('.site-sum small')).toEqual(['Punkte für die Website', 'Seiten gefunden', 'Seiten bewertet', 'Baustellen']);
    const sums = await texts('.site-sum b');
    expect(sums.slice(1)).toEqual(['56', '53', '9']);
    expect(Number(sums[0])).toBeGreaterThan(0);
    expect(await page.$$eval('#siteRows tr', rows => rows.length)).toBe(56);
    expect(await page.textContent('#siteRows tr[data-url$="/riesig"] td:last-child .muted')).toBe('Seite über 8 MB – nur der Anfang geprüft.');

    const finding = async (id: string) => page.$eval(`[data-finding="${id}"]`, el => ({
      status: el.querySelector('.dot')!.className.replace('dot ', ''),
      found: el.querySelector('.fo')!.textContent,
      items: Array.from(el.querySelectorAll('.site-items > li'), li => li.textContent),
    }));
    expect(await finding('broken')).toEqual({
      status: 'bad', found: '2 kaputte Ziele, 3 Links darauf',
      items: ['/fehler – antwortet mit 500verlinkt von /', '/kaputt – antwortet mit 404verlinkt von /, /seite-7'],
    });
    expect(await finding('chains')).toEqual({
      status: 'warn', found: '1 Adresse mit 2 oder mehr Weiterleitungen',
      items: [`/alt – 2 Weiterleitungen bis ${site.origin}/seite-2verlinkt von /`],
    });
    expect((await finding('dupTitle')).items).toEqual([
      '/seite-3 – „Küchen nach Maß | Tischlerei Holz“ – 2 Seiten', '/seite-4 – „Küchen nach Maß | Tischlerei Holz“ – 2 Seiten',
    ]);
    expect((await finding('dupDesc')).items.map(t => t!.split(' – ')[0])).toEqual(['/seite-5', '/seite-6']);
    expect(await finding('missing')).toMatchObject({ status: 'bad', items: ['/ohne – weder Titel noch Beschreibung'] });
    expect((await finding('sitemapBad')).items).toEqual(['/intern/geheim – durch robots.txt gesperrt', '/noindex – auf „noindex“ gestellt']);
    expect((await finding('canonical')).items).toEqual([`/kanon – Canonical ${site.origin}/noindex – auf „noindex“ gestellt`]);
    expect((await finding('notInSitemap')).items).toEqual(['/extra – über Links gefundenverlinkt von /', '/riesig – über Links gefundenverlinkt von /extra']);
    expect((await finding('orphans')).items).toEqual(['/vergessen – nur in der Sitemap']);
    expect(await texts('.site-notes li')).toEqual(['2 Adressen sind durch robots.txt gesperrt – nicht abgerufen.']);
  });

  it('sorts by a column, filters, and a row click analyses that page in the main view', async () => {
    await page.click('[data-sort="status"]');
    await page.click('[data-sort="status"]');
    expect((await texts('#siteRows tr td:nth-child(4)')).slice(0, 2)).toEqual(['500', '404']);
    await page.click('[data-sort="score"]');
    const scores = (await texts('#siteRows tr td:nth-child(2)')).filter(s => s !== '–').map(Number);
    expect(scores).toEqual([...scores].sort((a, b) => a - b));

    await page.fill('#siteQ', 'küchen');
    expect(await texts('#siteRows tr td:first-child')).toEqual(['/seite-3', '/seite-4']);
    await page.fill('#siteQ', 'nichts-passt');
    expect(await texts('#siteRows tr')).toEqual(['Keine Seite passt zum Filter.']);
    await page.fill('#siteQ', 'seite-3');

    await page.click('#siteRows tr[data-url$="/seite-3"]');
    await page.waitForFunction(() => document.querySelector('#serpPrev .t')?.textContent === 'Küchen nach Maß | Tischlerei Holz');
    await settled(page);
    expect(await page.inputValue('#url')).toBe(site.origin + '/seite-3');
    // Same site: the audit stays.
    expect(await page.isVisible('#siteCsv')).toBe(true);
  });

  it('exports a CSV that Python reads: BOM, semicolons, one row per page and per other address a finding names, quoted texts intact', async () => {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#siteCsv')]);
    expect(download.suggestedFilename()).toMatch(/^website-127\.0\.0\.1_\d+-\d{4}-\d\d-\d\d\.csv$/);
    const file = await download.path();
    expect(readFileSync(file).subarray(0, 3)).toEqual(Buffer.from([0xef, 0xbb, 0xbf]));
    const py = spawnSync('python3', ['-c',
      "import csv,json,sys\nwith open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n  print(json.dumps(list(csv.reader(f, delimiter=';'))))",
      file], { encoding: 'utf8' });
    expect(py.stderr).toBe('');
    const rows: string[][] = JSON.parse(py.stdout);
    expect(rows[0]).toEqual(['Adresse', 'Status', 'Punkte', 'Titel', 'Meta-Beschreibung', 'Wichtigster Punkt', 'In der Sitemap', 'Verlinkt von', 'noindex', 'Canonical', 'Befunde', 'Hinweis']);
    // The 56 pages, then the chain /alt and the blocked sitemap entry, which the card names too.
    expect(rows).toHaveLength(59);
    const by = new Map(rows.slice(1).map(r => [path(r[0]), r]));
    expect(by.get('/seite-3')!.slice(1, 4)).toEqual(['200', by.get('/seite-3')![2], 'Küchen nach Maß | Tischlerei Holz']);
    expect(by.get('/seite-3')![10]).toBe('Gleicher Seitentitel mehrfach');
    expect(by.get('/kaputt')!.slice(1, 2)).toEqual(['404']);
    expect(by.get('/kaputt')![7]).toBe('2');
    expect(by.get('/extra')![6]).toBe('nein');
    expect(by.get('/preisliste.pdf')![11]).toBe('Keine HTML-Seite (application/pdf) – nicht bewertet.');
    expect(rows.slice(57).map(r => [path(r[0]), r[1], r[10], r[11]])).toEqual([
      ['/alt', 'Weiterleitung', 'Weiterleitungsketten', `2 Weiterleitungen bis ${site.origin}/seite-2 – verlinkt von ${site.origin}/`],
      ['/intern/geheim', 'gesperrt', 'Gesperrte oder kaputte Seiten in der Sitemap', 'durch robots.txt gesperrt'],
    ]);
  });

  it('hides the audit after an analysis of another site', async () => {
    await analyse(page, stack.site.origin + '/', '');
    await page.waitForFunction(() => document.querySelector('#serpPrev .t')?.textContent?.startsWith('Tischlerei Holzmann'));
    await settled(page);
    expect(await page.isVisible('#siteCsv')).toBe(false);
    expect(await page.textContent('#siteGo')).toBe('Alle Seiten prüfen');
  });
});

describe('10 000 pages', () => {
  let large: CrawlSite;
  afterAll(async () => { await large?.close(); });

  it('draws only the rows in view, and sorting, filtering, scrolling and a row click still work', async () => {
    large = await startCrawlSite({ count: 10_000 });
    await page.evaluate(() => localStorage.setItem('or.siteMax', '10000'));
    await page.reload();
    await analyse(page, large.origin + '/', '');
    await page.waitForFunction(o => document.querySelector('#serpPrev small')?.textContent?.startsWith(o), large.origin);
    await settled(page);
    await page.click('#siteGo');
    await page.waitForSelector('#siteCsv', { timeout: 900_000 });
    expect((await texts('.site-sum b'))[1]).toBe('10.000');
    const drawn = () => page.$$eval('#siteRows tr[data-url]', r => r.map(e => new URL(e.getAttribute('data-url')!).pathname));
    const first = await drawn();
    expect(first.length).toBeLessThan(60);

    // Scrolled to the end: the last rows in reading order are drawn in place of the first ones.
    await page.$eval('#siteScroll', el => { el.scrollTop = el.scrollHeight; });
    await page.waitForFunction(top => document.querySelector('#siteRows tr[data-url]')?.getAttribute('data-url')?.endsWith(top) === false, first[0]);
    const end = await drawn();
    expect(end.length).toBeLessThan(60);
    expect(await page.$eval('#siteScroll', el => {
      const last = el.querySelector('#siteRows tr[data-url]:last-of-type')!.getBoundingClientRect();
      return Math.abs(last.bottom - el.getBoundingClientRect().bottom) < 2;
    })).toBe(true);

    // Sorted by address, descending: the last page comes first.
    await page.click('[data-sort="url"]');
    expect((await drawn())[0]).toBe(end[end.length - 1]);

    await page.fill('#siteQ', 'seite-9999');
    expect(await drawn()).toEqual(['/seite-9999']);
    await page.click('#siteRows tr[data-url$="/seite-9999"]');
    await page.waitForFunction(() => document.querySelector('#serpPrev .t')?.textContent?.startsWith('Seite 9999'));
    expect(await page.inputValue('#url')).toBe(large.origin + '/seite-9999');
  }, 1_000_000);
});

describe('cancel halfway', () => {
  let slow: CrawlSite;
  afterAll(async () => { await slow?.close(); });

  it('starts no further request after „Abbrechen“ and keeps what was checked', async () => {
    slow = await startCrawlSite({ count: 60, latency: 150 });
    await analyse(page, slow.origin + '/', '');
    await page.waitForFunction(o => document.querySelector('#serpPrev small')?.textContent?.startsWith(o), slow.origin);
    await settled(page);
    await page.click('#siteGo');
    await page.waitForFunction(() => /^([89]|\d\d+) von/.test(document.getElementById('siteProg')?.textContent ?? ''));
    await page.click('#siteStop');
    const atClick = slow.hits.length;
    await page.waitForSelector('#siteCsv');
    await new Promise(r => setTimeout(r, 1500));
    const after = slow.hits.length;
    // At most the four that were already on their way.
    expect(after - atClick).toBeLessThanOrEqual(4);
    await new Promise(r => setTimeout(r, 1000));
    expect(slow.hits.length).toBe(after);
    const note = (await texts('.site-notes li'))[0];
    const rows = await page.$$eval('#siteRows tr', r => r.length);
    expect(note).toBe(`Abgebrochen – ${rows} Seiten geprüft.`);
    expect(rows).toBeLessThan(40);
    expect(await page.$eval('[data-finding="orphans"] .fo', el => el.textContent)).toBe('Nicht alle Seiten geprüft – das lässt sich erst mit allen Seiten sicher sagen');
  });
});
