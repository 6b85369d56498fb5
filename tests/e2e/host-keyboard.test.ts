// The keyboard alone in the real desktop host: an analysis typed, started, filtered and opened
// with keys, then the Auto-Fix scan and its confirmation, whose dialog holds the focus, closes
// with Escape, gives the focus back and shows all of its file list.

import { mkdtemp, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { appPage, routeGitHubInPage, launchHost, type Host, type Session } from './support/host';
import { SITE_DIR } from './analysis-stack';
import { startWebsite, type Website } from '../standins/website';
import { startGitHub, type GitHubStandin } from '../standins/github/server';
import { bakery } from '../fixtures/repos/sites';
import { BAKERY_BASE } from '../fixtures/repos/bakery-fixed';
import { rev } from '../web/autofix/git-check';
import { GH } from '../../web/autofix/github';

const TAB = '\uE004';
const ENTER = '\uE007';
const ESCAPE = '\uE00C';
const SHIFT = '\uE008';

let service: { base: string; stop(): Promise<void> };
let site: Website;
let gh: GitHubStandin;
let host: Host | null = null;

beforeAll(async () => {
  service = await (await import('./support/service')).startService(['--allow-private']);
  site = await startWebsite(SITE_DIR);
  gh = await startGitHub({ tls: true });
  await gh.addRepo('korn/web', bakery());
});
afterAll(async () => {
  await host?.stop(true);
  await gh?.close();
  await site?.close();
  await service?.stop();
});

/** Presses keys as a user does, one after another; [SHIFT, TAB] is Shift+Tab. */
async function press(s: Session, ...keys: (string | [string, string])[]): Promise<void> {
  const actions = keys.flatMap(k => (Array.isArray(k)
    ? [{ type: 'keyDown', value: k[0] }, { type: 'keyDown', value: k[1] }, { type: 'keyUp', value: k[1] }, { type: 'keyUp', value: k[0] }]
    : [{ type: 'keyDown', value: k }, { type: 'keyUp', value: k }]));
  await s.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
}

const typeKeys = (s: Session, text: string) => press(s, ...[...text]);
const focused = (s: Session) => s.exec<string>(`const a = document.activeElement; return a ? (a.id || a.tagName + (a.getAttribute('data-f') ? '[data-f=' + a.getAttribute('data-f') + ']' : '')) : '';`);

/** Presses Tab until the element matching css has the focus; fails when it never comes. */
async function tabTo(s: Session, css: string, max = 80): Promise<void> {
  for (let i = 0; i < max; i++) {
    if (await s.exec<boolean>(`return !!document.activeElement && document.activeElement.matches(${JSON.stringify(css)});`)) return;
    await press(s, TAB);
  }
  throw new Error(`${css} is not reached with Tab (focus on ${await focused(s)})`);
}

describe('the keyboard alone in the desktop host', () => {
  it('analyses, filters and opens a check, then scans and confirms Auto-Fix in a dialog that keeps the focus', async () => {
    const home = await mkdtemp(join(tmpdir(), 'orvix-host-'));
    await writeFile(join(home, 'github.pem'), gh.cert!);
    host = await launchHost({ home, serviceBase: service.base, env: { ORVIX_TEST_LOOPBACK_CERT: join(home, 'github.pem') } });
    const s = host.session;
    await appPage(s);
    await routeGitHubInPage(s, GH, gh.base);

    // The analysis: the address field has the focus at the start.
    expect(await focused(s)).toBe('url');
    await typeKeys(s, site.origin + '/');
    await tabTo(s, '#kw');
    await typeKeys(s, 'Tischler Bielefeld');
    await press(s, ENTER);
    await s.until(`!document.getElementById('aRes').hidden && document.getElementById('loading').hidden`, 30_000);
    await tabTo(s, '#filters [data-f="all"]');
    await press(s, ENTER);
    expect(await s.exec<string>(`return document.querySelector('#filters .chip.on').getAttribute('data-f');`)).toBe('all');
    await tabTo(s, '#checks details summary');
    await press(s, ENTER);
    expect(await s.exec<boolean>(`return document.querySelector('#checks details').open;`)).toBe(true);

    // Auto-Fix: tab, fields and scan by keys.
    await tabTo(s, '.seg button[data-tab="fix"]');
    await press(s, ENTER);
    expect(await s.exec<boolean>(`return !document.getElementById('v-fix').hidden;`)).toBe(true);
    await tabTo(s, '#ghRepo');
    await typeKeys(s, 'korn/web');
    await tabTo(s, '#ghBase');
    await s.exec(`document.getElementById('ghBase').select();`);
    await typeKeys(s, BAKERY_BASE);
    await tabTo(s, '#ghToken');
    await typeKeys(s, 'tok-write');
    await tabTo(s, '#ghScan');
    await press(s, ENTER);
    // The first scan for a site asks whether the repository belongs to it; yes, by keys.
    await s.until(`!document.getElementById('dlg').hidden`);
    expect(await s.exec<string>(`return document.getElementById('dlgT').textContent;`)).toMatch(/^Dieses GitHub-Projekt gehört zu /);
    await tabTo(s, '#dlgYes');
    await press(s, ENTER);
    await s.until(`!document.getElementById('fxSum').hidden && document.getElementById('loading').hidden`, 30_000);

    // The confirmation takes the focus, keeps Tab inside and closes with Escape.
    const before = await rev(gh.repos.get('korn/web')!, 'main');
    await tabTo(s, '#fxGo');
    await press(s, ENTER);
    await s.until(`!document.getElementById('dlg').hidden`);
    expect(await focused(s)).toBe('dlgNo');
    const inDialog = `document.querySelector('#dlg .dlg').contains(document.activeElement)`;
    const seen = new Set<string>();
    for (let i = 0; i < 6; i++) {
      await press(s, TAB);
      expect(await s.exec<boolean>(`return ${inDialog};`)).toBe(true);
      seen.add(await focused(s));
    }
    await press(s, [SHIFT, TAB], [SHIFT, TAB], [SHIFT, TAB]);
    expect(await s.exec<boolean>(`return ${inDialog};`)).toBe(true);
    expect([...seen]).toEqual(expect.arrayContaining(['dlgNo', 'dlgYes']));
    // Every file to change is listed, the new sitemap.xml and robots.txt too; the list fits or shows its bar.
    const list = await s.exec<{ items: string[]; fits: boolean; bar: number }>(
      `const l = document.querySelector('#dlgB ul');
       return { items: [...l.children].map(li => li.textContent.split(':')[0]), fits: l.scrollHeight <= l.clientHeight + 1, bar: l.offsetWidth - l.clientWidth };`);
    expect(list.items).toEqual(['index.html', 'kontakt.html', 'rezepte.html', 'sitemap.xml', 'robots.txt']);
    expect(list.fits || list.bar > 0).toBe(true);
    // A list longer than its box: a bar the user can see.
    const long = await s.exec<{ fits: boolean; bar: number }>(
      `const l = document.querySelector('#dlgB ul');
       for (let i = 0; i < 40; i++) l.appendChild(document.createElement('li')).textContent = 'seite-' + i + '.html: Sprache fehlt';
       const r = { fits: l.scrollHeight <= l.clientHeight + 1, bar: l.offsetWidth - l.clientWidth };
       for (let i = 0; i < 40; i++) l.lastElementChild.remove();
       return r;`);
    expect(long.fits).toBe(false);
    expect(long.bar).toBeGreaterThanOrEqual(6);
    await press(s, ESCAPE);
    await s.until(`document.getElementById('dlg').hidden`);
    expect(await focused(s)).toBe('fxGo');
    // Escape answered „Abbrechen“: nothing was written.
    expect(await rev(gh.repos.get('korn/web')!, 'main')).toBe(before);

    // Again, and confirmed from the keyboard.
    await press(s, ENTER);
    await s.until(`!document.getElementById('dlg').hidden`);
    await tabTo(s, '#dlgYes', 10);
    await press(s, ENTER);
    await s.until(`document.querySelector('#fxList .ok-box') && document.getElementById('loading').hidden`, 30_000);
    expect(await rev(gh.repos.get('korn/web')!, 'main')).not.toBe(before);
  });
});
