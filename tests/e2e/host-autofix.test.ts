// Auto-Fix in the real desktop host: the page's direct GitHub requests (CORS preflights, POST,
// PATCH) go out over TLS from WebKitGTK. WebKit has no resolver rules, so the page's fetch is
// pointed at the stand-in on https://127.0.0.1 for addresses under GitHub's API host only, and
// the test build trusts the stand-in's certificate there; everything else is the shipped page.

import { mkdtemp, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { appPage, routeGitHubInPage, launchHost, type Host, type Session } from './support/host';
import { startGitHub, type GitHubStandin } from '../standins/github/server';
import { bakery } from '../fixtures/repos/sites';
import { BAKERY_BASE } from '../fixtures/repos/bakery-fixed';
import { commitOf, rev } from '../web/autofix/git-check';
import { GH } from '../../web/autofix/github';

let gh: GitHubStandin;
let host: Host | null = null;

beforeAll(async () => {
  gh = await startGitHub({ tls: true });
  await gh.addRepo('korn/web', bakery());
});
afterAll(async () => {
  await host?.stop(true);
  await gh?.close();
});

async function click(s: Session, css: string): Promise<void> {
  await s.click(await s.find(css));
}

describe('Auto-Fix in the desktop host', () => {
  it('scans, applies and undoes through the page\'s own requests', async () => {
    const home = await mkdtemp(join(tmpdir(), 'orvix-host-'));
    await writeFile(join(home, 'github.pem'), gh.cert!);
    host = await launchHost({ home, env: { ORVIX_TEST_LOOPBACK_CERT: join(home, 'github.pem') } });
    const s = host.session;
    await appPage(s);
    await routeGitHubInPage(s, GH, gh.base);
    await click(s, '.seg button[data-tab="fix"]');
    await s.exec(
      `const set = (id, v) => { document.getElementById(id).value = v; };
       set('ghRepo', 'korn/web'); set('ghBase', arguments[0]); set('ghToken', 'tok-write');`,
      BAKERY_BASE,
    );
    const repo = gh.repos.get('korn/web')!;
    const before = await rev(repo, 'main');

    await s.exec(`document.getElementById('toast').textContent = '';`);
    await click(s, '#ghScan');
    // The first scan for a site asks whether the project belongs to it; a later one does not.
    await s.until(`!document.getElementById('dlg').hidden || (document.getElementById('loading').hidden && document.getElementById('toast').textContent)`, 30_000);
    await s.exec(`if (!document.getElementById('dlg').hidden) document.getElementById('dlgYes').click();`);
    await s.until(`!document.getElementById('fxSum').hidden && document.getElementById('loading').hidden`, 30_000);
    expect(await s.exec(`return document.getElementById('toast').textContent;`)).toBe('6 Seiten geprüft.');
    // The browser asked before its writes: preflights reach the stand-in like any other request.
    expect(gh.calls.some(c => c.method === 'GET' && c.path === '/repos/korn/web')).toBe(true);

    await click(s, '#fxGo');
    await s.until(`!document.getElementById('dlg').hidden`);
    await click(s, '#dlgYes');
    await s.until(`document.querySelector('#fxList .ok-box') && document.getElementById('loading').hidden`, 30_000);
    expect(await s.exec(`return document.getElementById('toast').textContent;`)).toBe('Fixes gespeichert – gehen gleich live.');
    const after = await rev(repo, 'main');
    expect((await commitOf(repo, after)).parents).toEqual([before]);
    // Five files as proposed (three pages, sitemap.xml, robots.txt), then tree, commit, branch move.
    expect(gh.calls.filter(c => c.method !== 'GET').map(c => `${c.method} ${c.path.replace(/^\/repos\/korn\/web\/git\//, '')}`)).toEqual([
      ...Array(5).fill('POST blobs'), 'POST trees', 'POST commits', 'PATCH refs/heads/main',
    ]);

    await click(s, '#fxUndo2');
    await s.until(`!document.getElementById('dlg').hidden`);
    await click(s, '#dlgYes');
    await s.until(`document.getElementById('fxList').textContent.startsWith('Rückgängig gemacht.') && document.getElementById('loading').hidden`, 30_000);
    const undone = await rev(repo, 'main');
    expect((await commitOf(repo, undone)).parents).toEqual([after]);
    expect((await commitOf(repo, undone)).tree).toBe((await commitOf(repo, before)).tree);
  });
});
