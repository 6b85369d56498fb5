// Auto-Fix in headless Chromium: the page calls https://api.github.com unchanged; Chromium's
// resolver maps that host to the GitHub stand-in over a real bare repository. Scan the bakery,
// review, apply, read the repository back with git, undo.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { launchChromium } from './support/chromium';
import { serveDist, type DistServer } from './support/serve-dist';
import { GH_HOST, startGitHub, type GitHubStandin } from '../standins/github/server';
import { bakery } from '../fixtures/repos/sites';
import { ALTS, BAKERY_BASE, bakeryFixed, CHANGED, KONTAKT_TITLE } from '../fixtures/repos/bakery-fixed';
import { bytesAt, commitOf, rev, treeOf } from '../web/autofix/git-check';

let gh: GitHubStandin;
let dist: DistServer;
let browser: Browser;
let ctx: BrowserContext;
let page: Page;

beforeAll(async () => {
  gh = await startGitHub({ tls: true });
  await gh.addRepo('korn/web', bakery());
  dist = await serveDist({});
  browser = await launchChromium({ args: [`--host-resolver-rules=MAP ${GH_HOST} 127.0.0.1:${gh.port}, EXCLUDE 127.0.0.1, MAP * ~NOTFOUND`] });
  ctx = await browser.newContext({ ignoreHTTPSErrors: true, locale: 'de-DE', timezoneId: 'Europe/Berlin' });
  page = await ctx.newPage();
  await page.goto(dist.app);
  await page.click('.seg button[data-tab="fix"]');
});
afterAll(async () => {
  await browser?.close();
  await dist?.close();
  await gh?.close();
});

const idle = () => page.waitForFunction(() => (document.getElementById('loading') as HTMLElement).hidden);
const toast = () => page.textContent('#toast');
const fileRow = (path: string, label: string) => page.locator('.fx-file', { has: page.locator(`div:first-child:text-is("${path}")`) }).locator('.fx', { hasText: label });

describe('Auto-Fix in Chromium against the GitHub stand-in', () => {
  it('scans, applies exactly the ticked changes as one commit, and undoes them', async () => {
    const repo = gh.repos.get('korn/web')!;
    const before = await rev(repo, 'main');
    const old = await treeOf(repo, before);

    await page.fill('#ghRepo', 'https://github.com/korn/web.git');
    await page.fill('#ghBase', BAKERY_BASE);
    await page.fill('#ghToken', 'tok-write');
    await page.click('#ghScan');
    // The first scan for a site asks whether the project belongs to it.
    await page.waitForSelector('#dlg:not([hidden])');
    expect(await page.textContent('#dlgT')).toBe('Dieses GitHub-Projekt gehört zu baeckerei-korn.de');
    await page.click('#dlgYes');
    await page.waitForSelector('#fxSum:not([hidden])');
    await idle();
    expect(await toast()).toBe('6 Seiten geprüft.');
    expect(await page.isHidden('#fEmpty')).toBe(true);
    // The page really went to GitHub's address: the stand-in saw the browser's preflights too.
    expect(gh.calls[0].headers.host).toBe(GH_HOST);
    expect(await page.textContent('#fxList > p.muted')).toBe('Übersprungen: preise.html (nicht UTF-8-kodiert) · start.html (symbolischer Link)');

    const title = fileRow('kontakt.html', 'Seitentitel sehr kurz');
    await title.locator('input[type=checkbox]').check();
    await title.locator('input.inp').fill(KONTAKT_TITLE);
    expect(await title.locator('.cnt2').textContent()).toBe(`${KONTAKT_TITLE.length} Zeichen`);
    await fileRow('kontakt.html', 'Meta-Beschreibung fehlt').locator('input[type=checkbox]').uncheck();
    const alts = page.locator('[data-alt]');
    await alts.nth(0).fill(ALTS[0]);
    await alts.nth(1).fill(ALTS[1]);
    const desc = await fileRow('index.html', 'Meta-Beschreibung fehlt').locator('input.inp').inputValue();

    await page.click('#fxGo');
    await page.waitForSelector('#dlg:not([hidden])');
    expect(await page.textContent('#dlgT')).toBe('Sind Sie sicher?');
    expect(await page.textContent('#dlgYes')).toBe('Ja, live schalten');
    await page.click('#dlgYes');
    await page.waitForSelector('#fxList .ok-box');
    await idle();
    expect(await toast()).toBe('Fixes gespeichert – gehen gleich live.');
    expect(await page.isHidden('#fxSum')).toBe(true);

    // Read back with git: one commit with one parent on the moved branch, exactly the ticked changes.
    const after = await rev(repo, 'main');
    const c = await commitOf(repo, after);
    expect(c.parents).toEqual([before]);
    expect(c.message.split('\n')[0]).toBe('Orvix Ranking: SEO-Fixes (5 Dateien)');
    expect(c.message.endsWith('\n\n© 2026 KALMUNDO · Orvix Ranking 1.0.0\n')).toBe(true);
    const now = await treeOf(repo, after);
    expect([...now.keys()].sort()).toEqual([...old.keys(), 'sitemap.xml'].sort());
    // Same object id means the same bytes: every file outside the change set is untouched.
    for (const [path, f] of old) if (!CHANGED.includes(path)) expect([path, now.get(path)]).toEqual([path, f]);
    for (const path of CHANGED) if (old.has(path)) expect([path, now.get(path)!.mode]).toEqual([path, old.get(path)!.mode]);
    const fixed = bakeryFixed(desc, new Date().toISOString().slice(0, 10));
    for (const path of CHANGED) {
      expect([path, (await bytesAt(repo, after, path)).equals(Buffer.from(fixed[path], 'utf8'))]).toEqual([path, true]);
    }
    const link = await page.getAttribute('#fxList [data-ext]', 'data-ext');
    expect(link).toBe(`https://github.com/korn/web/commit/${after}`);

    await page.click('#fxUndo2');
    await page.waitForSelector('#dlg:not([hidden])');
    expect(await page.textContent('#dlgT')).toBe('Rückgängig machen?');
    await page.click('#dlgYes');
    await page.waitForFunction(() => document.getElementById('fxList')!.textContent!.startsWith('Rückgängig gemacht.'));
    await idle();
    expect(await toast()).toBe('Rückgängig gemacht.');
    const undone = await rev(repo, 'main');
    const u = await commitOf(repo, undone);
    expect(u.parents).toEqual([after]);
    expect(u.tree).toBe((await commitOf(repo, before)).tree);
    // The record is the site's, in its workspace; after the undo there is none to undo.
    const keptCommit = () => page.evaluate(() => new Promise(ok => {
      const req = indexedDB.open('orvix-verlauf');
      req.onsuccess = () => {
        const get = req.result.transaction('workspaces').objectStore('workspaces').get('https://www.baeckerei-korn.de');
        get.onsuccess = () => { ok(get.result ? get.result.lastCommit : 'kein Arbeitsbereich'); req.result.close(); };
      };
    }));
    await expect.poll(keptCommit).toBeNull();
  });
});
