// The first user journey in headless Chromium: address and search term, Enter, the result;
// an Auto-Fix row in the history, a filter change, copying the steps, a failed analysis and a
// refused address.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { analyse, settled, startStack, type Stack } from './analysis-stack';

let stack: Stack;
let ctx: BrowserContext;
let page: Page;

const texts = (sel: string) => page.$$eval(sel, els => els.map(e => e.textContent ?? ''));
const text = (sel: string) => page.textContent(sel).then(t => t ?? '');
const stored = (name: string) => page.evaluate(n => localStorage.getItem('or.' + n), name);

beforeAll(async () => {
  stack = await startStack();
  ({ ctx, page } = await stack.open());
});
afterAll(async () => {
  await ctx?.close();
  await stack?.close();
});

// The fixture site, checked by hand against the catalogue (served over http on loopback, so
// no HTTPS and no mixed-content check: 35 checks, weight 141):
//   tech    51 of 61  (https bad 8; canonical and favicon missing: warn 3 and 1)      → 84
//   content 28.5 of 37 (description 29 characters, 385 words, 1 of 5 images without
//                       alt, two generic link texts: warn 6, 6, 4, 1)                 → 77
//   kw      20 of 30  (title has only single words: warn 8; description misses it:
//                       bad 4; address and H2 miss it: warn 2 and 2)                  → 67
//   social  11 of 13  (no og:image, no twitter card: warn 3 and 1)                    → 85
//   total   110.5 of 141 = 78.4 → 78; 2 bad, 11 warn, 22 ok.
const STEPS = [
  'Sichere Verbindung (HTTPS)', 'Suchbegriff in der Beschreibung', 'Suchbegriff im Titel', 'Meta-Beschreibung',
  'Textmenge', 'Bild-Beschreibungen (Alt-Text)', 'Haupt-Adresse (Canonical)', 'Vorschaubild beim Teilen',
];

describe('analysis view in Chromium', () => {
  it('Enter in the search-term field analyses the fixture site and renders the whole result', async () => {
    const url = stack.site.origin + '/';
    await analyse(page, url, 'Tischler Bielefeld');
    await page.waitForSelector('#aRes:not([hidden])');
    await settled(page);

    expect(await page.isHidden('#aEmpty')).toBe(true);
    expect(await text('#scoreCard .ring .n')).toBe('78von 100');
    expect(await text('#scoreCard .dom')).toBe('127.0.0.1');
    expect(await text('#scoreCard .when')).toMatch(/^\d\d\.\d\d\.\d{4}, \d\d:\d\d · „Tischler Bielefeld“$/);
    expect(await text('#scoreCard .verdict')).toBe('Solide Basis, aber es gibt klare Baustellen.');
    expect(await texts('#scoreCard .cat')).toEqual(['Technik84', 'Inhalt77', 'Suchbegriff67', 'Social & Lokal85']);
    expect(await texts('#scoreCard .cnt > div')).toEqual(['2Kritisch', '11Verbessern', '22Gut']);

    expect(await text('#serpPrev .t')).toBe('Tischlerei Holzmann – Möbel nach Maß in Bielefeld');
    expect(await text('#serpPrev .d')).toBe('Möbel und Küchen vom Meister.');
    expect(await text('#serpPrev .u small')).toBe(stack.site.origin);

    expect(await text('#speedBtn')).toBe('Tempo testen');
    expect(await texts('#todo > li b')).toEqual(STEPS);
    expect(await texts('#filters .chip')).toEqual(['Zu tun13', 'Kritisch2', 'Gut22', 'Alle35']);
    expect(await page.$$eval('#checks details', d => d.length)).toBe(13);

    // One request each for page, robots.txt and the sitemap it names.
    expect(Object.fromEntries(stack.site.hits)).toEqual({ '/': 1, '/robots.txt': 1, '/sitemap.xml': 1 });
    expect([await stored('lastUrl'), await stored('lastKw')]).toEqual([JSON.stringify(url), '"Tischler Bielefeld"']);
    expect(await page.inputValue('#kw2')).toBe('Tischler Bielefeld');
    expect(await page.inputValue('#ghBase')).toBe(stack.site.origin);
    expect(await page.isEnabled('#copyBtn')).toBe(true);
    expect(await page.isEnabled('#pdfBtn')).toBe(true);
  });

  it('an Auto-Fix commit for the site shows in the history list with its date beside its text, in the columns of the analyses', async () => {
    await page.evaluate(site => document.dispatchEvent(new CustomEvent('orvix:autofix',
      { detail: { kind: 'commit', sha: 'abcdef1234567', at: Date.now(), site } })), stack.site.origin);
    await page.waitForFunction(() => document.querySelector('#histCard .hist-list')?.textContent?.includes('Auto-Fix gespeichert'));
    // The first two texts of each row: its date and the start of what it says.
    const rows = await page.$$eval('#histCard .hist-list > li', lis => lis.map(li => {
      const walk = document.createTreeWalker(li, NodeFilter.SHOW_TEXT);
      const box = (n: Node | null) => {
        const r = document.createRange();
        r.selectNodeContents(n!);
        return r.getBoundingClientRect();
      };
      const [date, what] = [box(walk.nextNode()), box(walk.nextNode())];
      return { text: li.textContent ?? '', dateRight: date.right, dateTop: date.top, whatLeft: what.left, whatTop: what.top };
    }));
    const fix = rows.find(r => r.text.includes('Auto-Fix gespeichert'))!;
    const analysed = rows.find(r => r.text.includes('Punkte'))!;
    expect(fix.dateRight).toBeLessThanOrEqual(fix.whatLeft);
    expect(Math.abs(fix.dateTop - fix.whatTop)).toBeLessThan(2);
    expect(Math.abs(fix.whatLeft - analysed.whatLeft)).toBeLessThan(1);
  });

  it('a filter chip changes the list', async () => {
    await page.click('#filters [data-f="ok"]');
    expect(await page.$$eval('#checks details .dot', d => d.map(e => e.className))).toEqual(Array(22).fill('dot ok'));
    expect(await page.getAttribute('#filters [data-f="ok"]', 'class')).toBe('chip on');
    await page.click('#filters [data-f="all"] em');
    expect(await texts('#checks .group h4')).toEqual(['Technik', 'Inhalt', 'Suchbegriff', 'Social & Lokal']);
    expect(await page.$$eval('#checks details', d => d.length)).toBe(35);
    // A check entry opens and shows its advice.
    await page.click('#checks details:has(.ti:text-is("Haupt-Adresse (Canonical)")) summary');
    expect(await page.isVisible('#checks details[open] pre.code')).toBe(true);
  });

  it('"Schritte kopieren" puts the step list on the clipboard', async () => {
    await page.click('#copyBtn');
    await page.waitForFunction(() => document.getElementById('toast')!.textContent === 'Schritte kopiert – einfach einfügen.');
    const clip = await page.evaluate(() => navigator.clipboard.readText());
    const lines = clip.split('\n');
    // The page's own calendar day (its time zone may differ from the test runner's).
    const day = await page.evaluate(() => { const d = new Date(); return `${d.getDate()}.${d.getMonth() + 1}.${d.getFullYear()}`; });
    expect(lines[0]).toBe(`Orvix Ranking – Schritte für 127.0.0.1 (${day})`);
    expect(lines[1]).toBe('');
    expect(lines.slice(2, 10).map(l => l.replace(/:.*/, ''))).toEqual(STEPS.map((s, i) => `${i + 1}. ${s}`));
    expect(lines[2]).toBe('1. Sichere Verbindung (HTTPS): SSL-Zertifikat aktivieren (bei Netlify kostenlos, automatisch) und alles auf https:// umleiten. – bringt: Google bevorzugt sichere Seiten, Browser warnen sonst Besucher.');
    expect(lines[10]).toBe('');
    expect(lines).toHaveLength(12);
  });

  it('a failed analysis shows the service\'s message and keeps the earlier result', async () => {
    const before = await page.innerHTML('#aRes');
    const refused = 'http://127.0.0.1:1/';
    // What the service says about a port nobody listens on.
    const said = await page.evaluate(async u => (await (await fetch('/api/ranking?a=fetch&u=' + encodeURIComponent(u))).json()).error, refused);
    await analyse(page, refused, 'Tischler');
    await settled(page);
    await page.waitForFunction(() => !document.getElementById('toast')!.hidden);
    expect(await text('#toast')).toBe(said || 'Die Seite ist nicht erreichbar.');
    expect(await page.innerHTML('#aRes')).toBe(before);
    expect(await text('#scoreCard .ring .n')).toBe('78von 100');
  });

  it('an address without a dot is refused and nothing is stored', async () => {
    const [url, kw] = [await stored('lastUrl'), await stored('lastKw')];
    const hits = stack.site.hits.size;
    await analyse(page, 'tischlerei', 'Schrank');
    await page.waitForFunction(() => document.getElementById('toast')!.textContent!.startsWith('Bitte eine Website eingeben, z. B. '));
    expect([await stored('lastUrl'), await stored('lastKw')]).toEqual([url, kw]);
    expect(await page.isHidden('#loading')).toBe(true);
    expect(await page.evaluate(() => document.activeElement?.id)).toBe('url');
    expect(stack.site.hits.size).toBe(hits);
  });

  it('a reload restores the last address and search term, and the last workspace with its results', async () => {
    const hits = stack.site.hits.size;
    await page.reload();
    await page.waitForSelector('#goForm');
    expect(await page.inputValue('#url')).toBe('http://127.0.0.1:1/');
    expect(await page.inputValue('#kw')).toBe('Tischler');
    await page.waitForSelector('#aRes:not([hidden])');
    expect(await page.isVisible('#aEmpty')).toBe(false);
    expect(await text('#scoreCard .ring .n')).toBe('78von 100');
    expect(stack.site.hits.size, 'shown from the store, not fetched again').toBe(hits);
  });
  it('an address typed without a scheme reaches a plain http server after https could not connect, and says so', async () => {
    // The fixture site speaks plain http only: https to its port finds no TLS there.
    const typed = stack.site.origin.replace(/^http:\/\//, '');
    await analyse(page, typed, '');
    await settled(page);
    await page.waitForFunction(() => !document.getElementById('aRes')!.hidden);
    const https = await page.$$eval('#checks details', els => els
      .map(d => [d.querySelector('.ti')!.textContent, d.querySelector('.fo')!.textContent])
      .find(([t]) => t === 'Sichere Verbindung (HTTPS)'));
    expect(https).toEqual(['Sichere Verbindung (HTTPS)', 'Nur über http erreichbar']);
    expect(await text('#scoreCard .dom')).toBe('127.0.0.1');
    expect(await text('#toast')).not.toContain('nicht erreichbar');
  });
});
