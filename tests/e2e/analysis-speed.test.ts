// The speed test in headless Chromium: the page calls the PageSpeed API itself (cross-origin,
// over TLS) and meets the stand-in's replies – failures first, then a fast and a slow site.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { analyse, settled, startStack, type Stack } from './analysis-stack';
import type { PsiMode } from '../standins/pagespeed';

let stack: Stack;
let ctx: BrowserContext;
let page: Page;

const texts = (sel: string) => page.$$eval(sel, els => els.map(e => e.textContent ?? ''));
const text = (sel: string) => page.textContent(sel).then(t => t ?? '');
const toastIs = (msg: string) =>
  page.waitForFunction(m => { const t = document.getElementById('toast')!; return !t.hidden && t.textContent === m; }, msg);

beforeAll(async () => {
  stack = await startStack();
  ({ ctx, page } = await stack.open());
  await analyse(page, stack.site.origin + '/', 'Tischler Bielefeld');
  await page.waitForSelector('#aRes:not([hidden])');
  await settled(page);
});
afterAll(async () => {
  await ctx?.close();
  await stack?.close();
});

describe('speed test in Chromium', () => {
  it.each<[PsiMode, string]>([
    ['quota', 'Google ist gerade ausgelastet. In ein paar Minuten nochmal (oder kostenlosen Key in den Einstellungen eintragen).'],
    ['error', 'Lighthouse returned error: FAILED_DOCUMENT_REQUEST. Lighthouse was unable to reliably load the page you requested.'],
    ['nolh', 'Tempo-Test fehlgeschlagen.'],
    ['garbage', 'Tempo-Test fehlgeschlagen.'],
  ])('a %s reply is reported and changes nothing', async (mode, msg) => {
    stack.psi.mode = mode;
    const before = await page.innerHTML('#scoreCard');
    // The previous case may still show the same text; only this run's toast may count.
    await page.evaluate(() => { document.getElementById('toast')!.hidden = true; });
    await page.click('#speedBtn');
    await toastIs(msg);
    expect(await page.isEnabled('#speedBtn')).toBe(true);
    // The card keeps the reason, with „Nochmal“.
    expect(await text('#speedBtn')).toBe('Nochmal');
    expect(await text('#speedErr')).toBe(msg === 'Tempo-Test fehlgeschlagen.' ? msg : 'Tempo-Test fehlgeschlagen. ' + msg);
    expect(await page.innerHTML('#scoreCard')).toBe(before);
    expect(await texts('#filters .chip')).toEqual(['Zu tun13', 'Kritisch2', 'Gut22', 'Alle35']);
  });

  it('sends the query in its order, without a key, from the page\'s own origin', async () => {
    const call = stack.psi.calls.at(-1)!;
    const target = encodeURIComponent(stack.site.origin + '/');
    expect(call.query).toBe(`url=${target}&strategy=mobile&category=performance&locale=de`);
    expect(call.origin).toBe(new URL(stack.dist.url).origin);
  });

  it('a fast site: the button waits, then the card, four more checks and a new score', async () => {
    stack.psi.mode = 'fast';
    // Long enough to see the running button even on a busy machine.
    stack.psi.delay = 2000;
    await page.click('#speedBtn');
    expect(await page.isDisabled('#speedBtn')).toBe(true);
    expect(await text('#speedBtn')).toBe('Google testet … (bis 40 s)');
    expect(await page.isHidden('#loading')).toBe(true);
    await toastIs('Tempo-Test fertig.');
    stack.psi.delay = 0;

    expect(await text('#speedCard h3')).toBe('Tempo am Handy Google PageSpeed');
    expect(await text('#speedCard .ring .n')).toBe('97');
    expect(await text('#speedCard .score > .muted')).toBe('Schnell.');
    expect(await texts('#speedCard .speed > div')).toEqual(['1,2 sHauptinhalt sichtbar', '0,01Layout-Sprünge', '0,8 sErster Inhalt', '40 msBlockiert']);
    // 110.5 of 141 before, plus 18 of 18 for four passed speed checks: 128.5 / 159 → 81.
    expect(await text('#scoreCard .ring .n')).toBe('81von 100');
    expect(await texts('#scoreCard .cat > span:first-child')).toEqual(['Technik', 'Inhalt', 'Suchbegriff', 'Social & Lokal', 'Tempo']);
    expect(await texts('#filters .chip')).toEqual(['Zu tun13', 'Kritisch2', 'Gut26', 'Alle39']);
  });

  it('after a new analysis, a slow site with a stored key in the query', async () => {
    await page.click('[data-tab="settings"]');
    await page.fill('#psiKey', '  AIza-test key ');
    await page.press('#psiKey', 'Tab');
    await toastIs('Gespeichert.');
    await page.click('[data-tab="analyse"]');
    // The result card has no button; a filter change keeps it, a new analysis would not.
    await page.click('#filters [data-f="all"]');
    expect(await page.$('#speedBtn')).toBeNull();

    stack.psi.mode = 'slow';
    // A new analysis drops the speed data and brings the button back.
    await analyse(page, stack.site.origin + '/', 'Tischler Bielefeld');
    await page.waitForSelector('#speedBtn');
    await settled(page);
    await page.click('#speedBtn');
    await toastIs('Tempo-Test fertig.');
    expect(stack.psi.calls.at(-1)!.query).toMatch(/&locale=de&key=AIza-test\+key$/);

    expect(await text('#speedCard .score > .muted')).toBe('Langsam – kostet Rankings und Besucher.');
    expect(await texts('#speedCard .speed b')).toEqual(['6,5 s', '0,31', '–', '1.234 ms']);
    await page.click('#filters [data-f="all"]');
    const speed = await page.$$eval('#checks .group:last-child details', ds => ds.map(d =>
      [d.querySelector('.ti')!.textContent, d.querySelector('.fo')!.textContent, d.querySelector('.dot')!.className]));
    expect(speed).toEqual([
      ['Tempo-Punktzahl (Handy)', '31 von 100', 'dot bad'],
      ['Hauptinhalt sichtbar nach', '6,5 s', 'dot bad'],
      ['Springt das Layout?', '0,31', 'dot bad'],
      ['Reagiert sofort?', '1.234 ms blockiert', 'dot bad'],
    ]);
    // 110.5 of 141 plus nothing of 18: 110.5 / 159 = 69.5 → 69 (just below the half).
    expect(await text('#scoreCard .ring .n')).toBe('69von 100');
  });
});
