// The competition tab in headless Chromium with the real companion service, pointed at the
// Serper and ECB stand-ins: the cost question, declining, refused and broken replies, the
// position card, the competitor field, and the comparison of five competitor sites (one slow,
// one unreachable, one plain text) with the own page re-scored for a new term.

import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { analyse, settled } from './analysis-stack';
import { startCompetitionSites, type CompetitionSites } from './competition-stack';
import { launchChromium } from './support/chromium';
import { serveDist, type DistServer } from './support/serve-dist';
import { startService, type RunningService } from './support/service';
import { startWebsite } from '../standins/website';

let sites: CompetitionSites;
let service: RunningService;
let dist: DistServer;
let browser: Browser;
let ctx: BrowserContext;
let page: Page;
const problems: string[] = [];

const text = (sel: string) => page.textContent(sel).then(t => t ?? '');
const texts = (sel: string) => page.$$eval(sel, els => els.map(e => e.textContent ?? ''));
const toastIs = (msg: string) =>
  page.waitForFunction(m => { const t = document.getElementById('toast')!; return !t.hidden && t.textContent === m; }, msg);
const dialogOpen = () => page.waitForSelector('#dlg:not([hidden])');
const serpRequests = () => sites.serper.calls.length;

async function search(answer: 'yes' | 'no'): Promise<void> {
  await page.click('#serpBtn');
  await dialogOpen();
  await page.click(answer === 'yes' ? '#dlgYes' : '#dlgNo');
  if (answer === 'yes') await settled(page);
}

beforeAll(async () => {
  sites = await startCompetitionSites();
  // The page server first: the service answers pages of its own origin only (the page's POSTs name it).
  let apiBase = '';
  dist = await serveDist({ apiBase: () => apiBase });
  service = await startService(['--allow-private', '--allowed-origins', new URL(dist.url).origin,
    '--serper-url', sites.serper.url, '--ecb-url', sites.ecb.url]);
  apiBase = service.base;
  browser = await launchChromium({ args: ['--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1'] });
  ctx = await browser.newContext({ locale: 'de-DE', timezoneId: 'Europe/Berlin' });
  page = await ctx.newPage();
  page.on('pageerror', e => problems.push('pageerror: ' + e.message));
  // The engine logs every non-2xx answer (the refused searches, the missing rate) by itself.
  page.on('console', m => { if (m.type() === 'error' && !/Failed to load resource/.test(m.text())) problems.push('console: ' + m.text()); });
  await page.goto(dist.app);
  await page.waitForSelector('#goForm');
  await analyse(page, sites.own.origin + '/', 'Tischlerei Holzmann');
  await page.waitForSelector('#aRes:not([hidden])');
  await settled(page);
  await page.click('.seg button[data-tab="konkurrenz"]');
});
afterAll(async () => {
  await ctx?.close();
  await browser?.close();
  await dist?.close();
  await service?.stop();
  await sites?.close();
});

describe('Google position search', () => {
  it('without a key: refused before anything is sent, settings shown', async () => {
    await page.fill('#kw2', 'Tischler Bielefeld');
    await page.click('#serpBtn');
    await toastIs('Erst den Serper API-Key in den Einstellungen eintragen.');
    expect(await page.isVisible('#v-settings')).toBe(true);
    expect(await page.evaluate(() => document.activeElement?.id)).toBe('serperKey');
    await page.fill('#serperKey', '  serper-test-key ');
    await page.press('#serperKey', 'Tab');
    await toastIs('Gespeichert.');
    await page.click('.seg button[data-tab="konkurrenz"]');
    expect(serpRequests()).toBe(0);
  });

  it('an ECB reply that is no XML: the estimate uses 0.92; declining sends no search', async () => {
    sites.ecb.xml = false;
    await search('no');
    expect(await page.textContent('#dlgT')).toBe('Sind Sie sicher?');
    expect(await page.textContent('#dlgYes')).toBe('Ja, suchen');
    expect(await texts('#dlgB p')).toEqual([
      'Orvix Ranking sucht bei Google nach „Tischler Bielefeld“ (Top 100, Deutschland).',
      'Ca. 0,002 € gehen von Ihrem Serper-Guthaben ab (2 Credits · Kurs 1 $ = 0,92 €). In den 2.500 Gratis-Suchen ist es kostenlos.',
    ]);
    expect(await page.isHidden('#dlg')).toBe(true);
    expect(sites.ecb.hits).toBe(1);
    expect(serpRequests()).toBe(0);
    expect(await page.evaluate(() => localStorage.getItem('or.fx'))).toBeNull();
  });

  it('the ECB rate once it answers, then the cached rate without asking again', async () => {
    sites.ecb.xml = true;
    sites.ecb.usd = 1.25; // 0.8 € per dollar
    await search('no');
    expect((await texts('#dlgB p'))[1]).toBe('Ca. 0,002 € gehen von Ihrem Serper-Guthaben ab (2 Credits · Kurs 1 $ = 0,8 €). In den 2.500 Gratis-Suchen ist es kostenlos.');
    expect(sites.ecb.hits).toBe(2);
    const stored = JSON.parse((await page.evaluate(() => localStorage.getItem('or.fx')))!);
    expect(stored.eur).toBe(0.8);
    await search('no');
    expect(service.log().match(/Z fx /g)?.length).toBe(2);
    expect(serpRequests()).toBe(0);
  });

  it.each([
    ['unauthorized', 'Serper hat den API-Key abgelehnt.'],
    ['not-json', 'Serper hat keine gültige Antwort geliefert.'],
  ] as const)('a %s reply: toast, nothing changed', async (mode, msg) => {
    sites.serper.mode = mode;
    const before = serpRequests();
    await search('yes');
    await toastIs(msg);
    expect(serpRequests()).toBe(before + 1);
    expect(await page.isHidden('#posCard')).toBe(true);
    expect(await page.inputValue('#rivals')).toBe('');
  });

  it.each(['no-organic', 'wrong-types'] as const)('a reply with %s results: not in the top 100, empty list', async mode => {
    sites.serper.mode = mode;
    await search('yes');
    await toastIs('Du bist nicht in den Top 100.');
    expect(await text('#posCard .pos b')).toBe('100+');
    expect(await text('#posCard .pos span')).toBe('Nicht in den Top 100 gefunden');
    expect(await page.$$('#posCard .rank > div')).toHaveLength(0);
  });

  it('a search: the request, the position card and five competitors in the field', async () => {
    sites.serper.mode = 'ok';
    await search('yes');
    await toastIs('Du stehst auf Platz 4.');
    const call = sites.serper.calls.at(-1)!;
    expect(call.key).toBe('serper-test-key');
    expect(JSON.parse(call.body)).toEqual({ q: 'Tischler Bielefeld', gl: 'de', hl: 'de', num: 100 });

    expect(await text('#posCard h3')).toBe('Google-Platz „Tischler Bielefeld“');
    expect(await text('#posCard .pos')).toBe('4Seite 1 bei Google');
    const rows = await page.$$eval('#posCard .rank > div', ds => ds.map(d => [d.className, d.querySelector('b')!.textContent, d.querySelector('span')!.textContent]));
    // The entry without an address is gone; the string position falls back to the place in the list.
    expect(rows.map(r => r[1])).toEqual(['1', '2', '3', '4', '5', '7', '8', '9', '10', '11']);
    expect(rows.filter(r => r[0] === 'me').map(r => r[1])).toEqual(['4']);
    expect(rows[4][2]).toBe('<img src=x onerror="window.__xss=1">Schreinerei Brandt127.0.0.3');
    expect(await page.evaluate(() => (window as any).__xss)).toBeUndefined();
    expect(await page.getAttribute('#posCard .rank > div:nth-child(2) a.sbtn', 'data-ext')).toBe(sites.sommer.origin + '/');

    expect((await page.inputValue('#rivals')).split('\n')).toEqual([
      sites.sommer.origin + '/', sites.brandt.origin + '/', sites.krueger.origin + '/', sites.gone + '/', sites.text.origin + '/preise.txt',
    ]);
  });
});

describe('competitor comparison', () => {
  it('runs all at once without the overlay, the tab stays usable, progress moves while the slow site loads', async () => {
    const ownHits = sites.own.hits.get('/');
    const scoreBefore = await text('#scoreCard .ring .n b');
    await page.click('#cmpBtn');
    expect(await text('#cmpBtn')).toBe('Vergleiche …');
    expect(await page.isDisabled('#cmpBtn')).toBe(true);
    // Four end quickly; the slow one holds the bar at 80 % while its requests wait.
    await page.waitForFunction(() => document.querySelector<HTMLElement>('#cmpProg > i')!.style.width === '80%');
    expect(await page.isDisabled('#cmpBtn')).toBe(true);
    expect(await page.isHidden('#loading')).toBe(true);
    await page.click('.seg button[data-tab="analyse"]');
    expect(await page.isVisible('#v-analyse')).toBe(true);
    // Re-scored for the new term from the stored record, without fetching the own page again.
    expect(await text('#scoreCard .when')).toContain('„Tischler Bielefeld“');
    expect(await text('#scoreCard .ring .n b')).not.toBe(scoreBefore);
    expect(sites.own.hits.get('/')).toBe(ownHits);
    await page.click('.seg button[data-tab="konkurrenz"]');
    await page.waitForFunction(() => document.getElementById('cmpBtn')!.textContent === 'Vergleichen');
    expect(await page.isEnabled('#cmpBtn')).toBe(true);
    await page.waitForSelector('#cmpProg', { state: 'hidden' });
    expect(sites.vogt.hits.size).toBe(0);
  });

  it('the table: own column first, list order, marks, and the unreachable one named', async () => {
    expect(await texts('#cmpTbl thead th')).toEqual(['', 'Du · 127.0.0.1', '127.0.0.2', '127.0.0.3', '127.0.0.4', '127.0.0.6']);
    expect(await text('#cmpTbl caption')).toBe('Nicht erreichbar: 127.0.0.5');
    const rows = await page.$$eval('#cmpTbl tbody tr', trs => trs.map(tr => [
      tr.querySelector('th')!.textContent,
      ...[...tr.querySelectorAll('td')].map(td => td.textContent + (td.classList.contains('best') ? '+' : td.classList.contains('worst') ? '-' : '')),
    ]));
    const byLabel = Object.fromEntries(rows.map(r => [r[0], r.slice(1)]));
    expect(rows.map(r => r[0])).toEqual(['Punktzahl', 'Google-Platz', 'Suchbegriff im Titel', 'Wörter', 'Zwischenüberschriften', 'Interne Links',
      'Bilder ohne Alt-Text', 'Strukturierte Daten', 'Meta-Beschreibung', 'Server-Antwort', 'HTTPS']);
    // Hosts match exactly; the plain-text page ranks at 10 and the string position 7 became its place.
    expect(byLabel['Google-Platz']).toEqual(['4', '2+', '5', '7', '10-']);
    expect(byLabel['Suchbegriff im Titel']).toEqual(['teilweise', '✓+', '✓+', '✗-', '✗-']);
    expect(byLabel['HTTPS']).toEqual(['✗', '✗', '✗', '✗', '✗']);
    expect(byLabel['Meta-Beschreibung'].every(c => !/[+-]$/.test(c))).toBe(true);
    expect(await page.$$eval('#cmpTbl td.me', tds => tds.length)).toBe(11);
  });

  it('the insights name what the others do better', async () => {
    const ins = await texts('#ins > div span');
    expect(ins).toEqual([
      'Die meisten haben „Tischler Bielefeld“ im Seitentitel – du nicht. Das ist der wichtigste Hebel.',
      'Die Konkurrenz hat ein Vorschaubild für Social Media.',
      '127.0.0.2 hat technisch die beste Seite (85 Punkte, du 78).',
    ]);
    expect(await page.$$('#ins i.g')).toHaveLength(0);
  });

  it('a competitor page of 9 MiB is cut by the service and compared; no exception', async () => {
    const dir = await mkdtemp(join(tmpdir(), 'orvix-big-'));
    const para = '<p>Möbel nach Maß aus Bielefeld, geplant und gebaut in der eigenen Werkstatt.</p>\n';
    await writeFile(join(dir, 'index.html'), '<!doctype html><title>Riesig</title><h1>Groß</h1>\n' + para.repeat(Math.ceil((9 << 20) / para.length)));
    const big = await startWebsite(dir, { host: '127.0.0.8' });
    try {
      await page.fill('#rivals', big.origin + '/\n' + sites.sommer.origin + '/');
      await page.click('#cmpBtn');
      await page.waitForFunction(() => document.getElementById('cmpBtn')!.textContent === 'Vergleichen', undefined, { timeout: 40_000 });
      expect(await texts('#cmpTbl thead th')).toEqual(['', 'Du · 127.0.0.1', '127.0.0.8', '127.0.0.2']);
      expect(await page.$('#cmpTbl caption')).toBeNull();
    } finally {
      await big.close();
      await rm(dir, { recursive: true, force: true });
    }
  });

  it('no error reached the console', () => {
    expect(problems).toEqual([]);
  });
});
