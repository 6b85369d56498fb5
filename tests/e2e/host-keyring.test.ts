// The keys in the real desktop host: a real D-Bus session bus (dbus-run-session) with
// gnome-keyring-daemon, unlocked by the test with a throw-away password in a temporary home.
// The GitHub scan runs against the stand-in, so the token's way from the keyring to the
// Authorization header is the shipped one. Without a bus, keys live in the host's memory.

import { spawn, type ChildProcess } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { existsSync } from 'node:fs';
import { lstat, mkdir, mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { appPage, routeGitHubInPage, hostBinary, launchHost, type Host, type Session } from './support/host';
import { startGitHub, type GitHubStandin } from '../standins/github/server';
import { bakery } from '../fixtures/repos/sites';
import { BAKERY_BASE } from '../fixtures/repos/bakery-fixed';
import { GH } from '../../web/autofix/github';

const TOKEN = 'github_pat_11KEYRING' + randomBytes(8).toString('hex');
const PSI = 'AIzaKEYRING' + randomBytes(8).toString('hex');
const LEGACY = 'sk-LEGACY' + randomBytes(8).toString('hex');
const NOTE = 'Kein Schlüsselbund erreichbar: Deine Schlüssel gelten nur, bis du Orvix Ranking schließt, und werden nirgends gespeichert.';

let gh: GitHubStandin;
const cleanup: Array<[string, () => Promise<unknown>]> = [];

beforeAll(async () => {
  gh = await startGitHub({ tls: true, tokens: { [TOKEN]: 'write' } });
  await gh.addRepo('korn/web', bakery());
});
afterAll(async () => {
  for (const [what, job] of cleanup.reverse()) {
    const late = new Promise(r => setTimeout(r, 20_000, 'late'));
    if ((await Promise.race([job().catch(() => undefined), late])) === 'late') console.warn(`cleanup: ${what} did not end`);
  }
  await gh?.close();
});

async function newHome(): Promise<string> {
  const home = await mkdtemp(join(tmpdir(), 'orvix-keyring-'));
  await mkdir(join(home, 'run'), { mode: 0o700 });
  await writeFile(join(home, 'github.pem'), gh.cert!);
  cleanup.push(['home', () => rm(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 })]);
  return home;
}

/** A session bus with an unlocked keyring; the bus (and with it the daemon) ends when stdin closes. */
async function startKeyring(home: string): Promise<string> {
  const script = `printf %s "$KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
echo "$DBUS_SESSION_BUS_ADDRESS"
exec cat >/dev/null`;
  const child: ChildProcess = spawn('dbus-run-session', ['--', 'sh', '-c', script], {
    stdio: ['pipe', 'pipe', 'ignore'],
    env: {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CONFIG_HOME: join(home, 'config'),
      XDG_CACHE_HOME: join(home, 'cache'),
      XDG_RUNTIME_DIR: join(home, 'run'),
      KEYRING_PASSWORD: 'wegwerf-' + randomBytes(6).toString('hex'),
    },
  });
  cleanup.push(['bus', async () => {
    child.stdin?.end();
    if (child.exitCode === null) await new Promise(r => child.once('exit', r));
  }]);
  return new Promise((ok, fail) => {
    let out = '';
    child.stdout!.on('data', d => {
      out += d;
      const line = out.split('\n')[0];
      if (out.includes('\n')) ok(line.trim());
    });
    child.once('exit', code => fail(new Error(`dbus-run-session ended (${code}) before the bus was up`)));
  });
}

async function start(home: string, bus: string): Promise<Host> {
  const host = await launchHost({
    home,
    env: { HOME: home, DBUS_SESSION_BUS_ADDRESS: bus, NO_AT_BRIDGE: '1', ORVIX_TEST_LOOPBACK_CERT: join(home, 'github.pem') },
  });
  cleanup.push(['host', () => host.stop()]);
  await host.session.setTimeouts({ script: 30_000 });
  await ready(host.session);
  return host;
}

/** Waits for the application page and points its GitHub requests at the stand-in (WebKit has no resolver rules). */
async function ready(s: Session): Promise<void> {
  await appPage(s);
  await routeGitHubInPage(s, GH, gh.base);
}

const hostGet = (s: Session, name: string) =>
  s.execAsync<{ value: string | null; kept: string }>(
    `const done = arguments[arguments.length - 1];
     window.__orvixIpc.invoke('secret_get', { name: arguments[0] }).then(done, e => done({ error: String(e) }));`,
    name,
  );

async function setField(s: Session, id: string, value: string): Promise<void> {
  await s.exec(
    `const f = document.getElementById(arguments[0]); f.value = arguments[1];
     document.getElementById('toast').textContent = ''; f.dispatchEvent(new Event('change'));`,
    id, value,
  );
  await s.until(`document.getElementById('toast').textContent === 'Gespeichert.'`);
}

/** Scans the bakery with the token the field holds (filled from the store, or typed). */
async function scan(s: Session, typedToken?: string): Promise<string> {
  await s.click(await s.find('.seg button[data-tab="fix"]'));
  await s.exec(
    `const set = (id, v) => { document.getElementById(id).value = v; };
     set('ghRepo', 'korn/web'); set('ghBase', arguments[0]); if (arguments[1]) set('ghToken', arguments[1]);`,
    BAKERY_BASE, typedToken ?? '',
  );
  await s.exec(`document.getElementById('toast').textContent = '';`);
  await s.click(await s.find('#ghScan'));
  // The first scan for a site asks whether the project belongs to it; a later one does not.
  await s.until(`!document.getElementById('dlg').hidden || (document.getElementById('loading').hidden && document.getElementById('toast').textContent)`, 30_000);
  await s.exec(`if (!document.getElementById('dlg').hidden) document.getElementById('dlgYes').click();`);
  await s.until(`document.getElementById('loading').hidden && document.getElementById('toast').textContent`, 30_000);
  return s.exec<string>(`return document.getElementById('toast').textContent;`);
}

/** Files under dir (keyring files left out) whose bytes hold one of the texts, in UTF-8 or UTF-16. */
async function filesHolding(dir: string, texts: string[], skip: string): Promise<string[]> {
  const needles = texts.flatMap(t => [Buffer.from(t, 'utf8'), Buffer.from(t, 'utf16le')]);
  const found: string[] = [];
  const walk = async (d: string): Promise<void> => {
    for (const name of await readdir(d).catch(() => [] as string[])) {
      const p = join(d, name);
      if (p === skip) continue;
      const st = await lstat(p).catch(() => null);
      if (st?.isDirectory()) await walk(p);
      else if (st?.isFile()) {
        const bytes = await readFile(p).catch(() => Buffer.alloc(0));
        if (needles.some(n => bytes.includes(n))) found.push(relative(dir, p));
      }
    }
  };
  await walk(dir);
  return found;
}

const noteShown = (s: Session) =>
  s.exec<boolean[]>(`return [...document.querySelectorAll('.keyMem')].map(n => !n.hidden && n.textContent === arguments[0]);`, NOTE);

describe.skipIf(!existsSync(hostBinary))('keys in the desktop host', () => {
  it('with a keyring: moves an old key out of local storage, stores, survives a restart, nothing in clear', async () => {
    const home = await newHome();
    const bus = await startKeyring(home);
    // A key an earlier version left in local storage (on disk once that run ended) moves at the next start.
    let host = await start(home, bus);
    await host.session.exec(`localStorage.setItem('or.serperKey', JSON.stringify(arguments[0]));`, LEGACY);
    await host.stop();
    const keyrings = join(home, 'data', 'keyrings');
    expect(await filesHolding(home, [LEGACY], keyrings)).not.toEqual([]); // in clear, as earlier versions kept it
    host = await start(home, bus);
    let s = host.session;
    await s.until(`localStorage.getItem('or.serperKey') === null && document.getElementById('serperKey').value`);
    expect(await hostGet(s, 'serperKey')).toEqual({ value: LEGACY, kept: 'keyring' });
    expect(await noteShown(s)).toEqual([false, false]);

    await s.click(await s.find('.seg button[data-tab="settings"]'));
    await setField(s, 'psiKey', `  ${PSI} `);
    expect(await scan(s, TOKEN)).toBe('6 Seiten geprüft.');
    expect(gh.calls.at(-1)!.auth).toBe('Bearer ' + TOKEN);
    expect(await hostGet(s, 'ghToken')).toEqual({ value: TOKEN, kept: 'keyring' });
    expect(await hostGet(s, 'psiKey')).toEqual({ value: PSI, kept: 'keyring' });
    expect(await s.exec(`return Object.keys(localStorage).filter(k => /Key|Token/.test(k));`)).toEqual([]);
    await host.stop();

    // A new run reads the keys back from the keyring and scans with the stored token.
    host = await start(home, bus);
    s = host.session;
    await s.until(`document.getElementById('ghToken').value && document.getElementById('psiKey').value`);
    expect(await s.exec(`return ['ghToken', 'serperKey', 'psiKey'].map(id => document.getElementById(id).value);`))
      .toEqual([TOKEN, LEGACY, PSI]);
    const calls = gh.calls.length;
    expect(await scan(s)).toBe('6 Seiten geprüft.');
    expect(gh.calls.slice(calls).every(c => c.auth === 'Bearer ' + TOKEN)).toBe(true);
    await host.stop();

    // Only the keyring holds them, and not in clear: profile, cache and home have none.
    expect(existsSync(join(keyrings, 'login.keyring'))).toBe(true);
    expect(await filesHolding(home, [TOKEN, PSI, LEGACY], keyrings)).toEqual([]);
    // The same search does find what is kept in clear on purpose: the site's repository, in the database.
    expect(await filesHolding(home, ['korn/web'], keyrings)).not.toEqual([]);
    expect(await filesHolding(keyrings, [TOKEN, PSI, LEGACY], '')).toEqual([]);
  }, 180_000);

  it('without a Secret Service: says so, keeps the key until the app ends, writes it nowhere', async () => {
    const home = await newHome();
    let host = await start(home, '');
    let s = host.session;
    await s.click(await s.find('.seg button[data-tab="settings"]'));
    await s.until(`!document.querySelector('#v-settings .keyMem').hidden`);
    expect(await noteShown(s)).toEqual([true, true]);
    await setField(s, 'psiKey', PSI);
    expect(await hostGet(s, 'psiKey')).toEqual({ value: PSI, kept: 'memory' });
    expect(await scan(s, TOKEN)).toBe('6 Seiten geprüft.');
    expect(gh.calls.at(-1)!.auth).toBe('Bearer ' + TOKEN);
    expect(await s.exec(`return Object.keys(localStorage).filter(k => /Key|Token/.test(k));`)).toEqual([]);
    await host.stop();
    expect(await filesHolding(home, [TOKEN, PSI], '')).toEqual([]);

    host = await start(home, '');
    s = host.session;
    await s.until(`!document.querySelector('#v-settings .keyMem').hidden`);
    expect(await s.exec(`return [document.getElementById('ghToken').value, document.getElementById('psiKey').value];`))
      .toEqual(['', '']);
    await host.stop();
  }, 120_000);

  it.each([
    ['a same-origin frame', ''],
    ['a sandboxed frame of another origin', 'allow-scripts'],
  ])('gives %s no way to the keys', async (_, sandbox) => {
    const home = await newHome();
    const host = await start(home, '');
    const s = host.session;
    // The page's policy loads no frame; the bridge would refuse one anyway (top frame only).
    const result = await s.execAsync<string>(`
      const done = arguments[arguments.length - 1];
      const f = document.createElement('iframe');
      if (arguments[0]) f.setAttribute('sandbox', arguments[0]);
      f.srcdoc = \`<script>
        const set = { id: 77, cmd: 'secret_set', args: { name: 'ghToken', value: 'from-frame' } };
        try { parent.__orvixIpc.invoke(set.cmd, set.args); } catch (e) {}
        try { parent.dispatchEvent(new CustomEvent('orvix-ipc-request', { detail: JSON.stringify(set) })); } catch (e) {}
        parent.postMessage('ran', '*');
      <\\/script>\`;
      addEventListener('message', e => { if (e.data === 'ran') done('ran'); });
      setTimeout(() => done('quiet'), 1500);
      document.body.appendChild(f);`, sandbox);
    expect(result).toBe('quiet');
    expect(await hostGet(s, 'ghToken')).toEqual({ value: null, kept: 'memory' });
    await host.stop();
  }, 60_000);
});
