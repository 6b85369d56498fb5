// A fixture page whose title, description, headings, alt texts, link texts and JSON-LD types
// carry markup and script: the rendered analysis runs none of it and shows the text literally.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { analyse, settled, startStack, type Stack } from './analysis-stack';

let stack: Stack;
let ctx: BrowserContext;
let page: Page;
const dialogs: string[] = [];

beforeAll(async () => {
  stack = await startStack();
  ({ ctx, page } = await stack.open());
  page.on('dialog', d => { dialogs.push(d.message()); void d.dismiss(); });
});
afterAll(async () => {
  await ctx?.close();
  await stack?.close();
});

describe('hostile page content', () => {
  it('is shown as text and never runs', async () => {
    await analyse(page, stack.site.origin + '/payload.html', '<script>window.__pwned="kw"</script>');
    await page.waitForSelector('#aRes:not([hidden])');
    await settled(page);
    await page.click('#filters [data-f="all"]');
    // Open every entry, so that markup in bodies and code blocks would be live if it were markup.
    await page.$$eval('#checks details', ds => ds.forEach(d => { (d as HTMLDetailsElement).open = true; }));
    await page.waitForTimeout(300);

    expect(await page.evaluate(() => (window as { __pwned?: unknown }).__pwned)).toBeUndefined();
    expect(dialogs).toEqual([]);
    // Only the favicon may be an image inside the result, and only the score rings and the
    // history's chart (drawn from numbers alone) drawings; no element carries a handler.
    expect(await page.$$eval('#aRes img', imgs => imgs.map(i => i.closest('.fav') !== null))).not.toContain(false);
    expect(await page.$$eval('#aRes svg', s => s.filter(e => !e.closest('.ring, .hist-chart')).length)).toBe(0);
    expect(await page.$$eval('#aRes *', els => els.filter(e => [...e.attributes].some(a => /^on/i.test(a.name))).length)).toBe(0);

    expect(await page.textContent('#serpPrev .t')).toBe(`<img src=x onerror="window.__pwned='title'">Tischlerei`);
    expect(await page.textContent('#serpPrev .d')).toBe(`"><svg onload="window.__pwned='desc'"></svg>Möbel`);
    expect(await page.textContent('#scoreCard .when')).toMatch(/ · „<script>window.__pwned="kw"<\/script>“$/);
    const found = Object.fromEntries(await page.$$eval('#checks details', ds =>
      ds.map(d => [d.querySelector('.ti')!.textContent, d.querySelector('.fo')!.textContent])));
    expect(found['Hauptüberschrift (H1)']).toBe(`1× – „<img src=x onerror="window.__pwned='h1'">Tischler“`);
    expect(found['Strukturierte Daten']).toBe(`<img src=x onerror="window.__pwned='schema'">, "><svg onload=window.__pwned='schema2'>`);
    expect(found['Seitentitel']).toBe(`„<img src=x onerror="window.__pwned='title'">Tischlerei“ (54 Zeichen)`);
  });

  it('copies the step list as plain text with the payloads inert', async () => {
    await page.click('#copyBtn2');
    await page.waitForFunction(() => document.getElementById('toast')!.textContent === 'Schritte kopiert – einfach einfügen.');
    const clip = await page.evaluate(() => navigator.clipboard.readText());
    expect(clip).toContain('„<script>window.__pwned="kw"</script>“');
    expect(await page.evaluate(() => (window as { __pwned?: unknown }).__pwned)).toBeUndefined();
  });
});
