// The add-on script inside the real desktop host (WebKitGTK under Xvfb, driven through
// WebKitWebDriver): service requests reach a recording stand-in for the companion service
// through cw_fetch, and addresses handed to the desktop land in a fake default handler.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { appPage, hostBinary, launchHost, type Host, type Session } from './support/host';
import { SERVICE_BIN, startService, type RunningService } from './support/service';

type Arrival = { method: string; url: string; rawHeaders: string[]; body: string };

const arrivals: Arrival[] = [];
let service: Server;
let base = '';
let home = '';
let opened = '';
let host: Host;
let s: Session;
let real: RunningService | undefined;
let site = '';

const serviceBin = process.env.ORVIX_SERVICE_BIN ?? SERVICE_BIN;
const SITE_PAGE = '<!doctype html><html><head><title>Malerbetrieb Probe</title></head><body><h1>Probe</h1></body></html>';

// GIO ignores $BROWSER, so the desktop's default handler for http(s) is a script of ours
// that only writes the address down; no real browser ever starts.
async function fakeDefaultHandler(dir: string): Promise<string> {
  const log = join(dir, 'opened.txt');
  const script = join(dir, 'fake-open.sh');
  await writeFile(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> "${log}"\n`);
  await chmod(script, 0o755);
  const apps = join(dir, 'data', 'applications');
  await mkdir(apps, { recursive: true });
  await mkdir(join(dir, 'config'), { recursive: true });
  await writeFile(join(apps, 'orvix-test-open.desktop'), [
    '[Desktop Entry]', 'Type=Application', 'Name=Orvix test opener', `Exec=${script} %u`, 'NoDisplay=true',
    'MimeType=x-scheme-handler/http;x-scheme-handler/https;', '',
  ].join('\n'));
  const env = { ...process.env, XDG_DATA_HOME: join(dir, 'data'), XDG_CONFIG_HOME: join(dir, 'config') };
  execFileSync('xdg-mime', ['default', 'orvix-test-open.desktop', 'x-scheme-handler/http', 'x-scheme-handler/https'], { env });
  return log;
}

const openedLines = async () => (await readFile(opened, 'utf8').catch(() => '')).split('\n').filter(Boolean);
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function waitForOpened(count: number): Promise<string[]> {
  for (let i = 0; i < 100 && (await openedLines()).length < count; i++) await sleep(100);
  await sleep(1000); // and nothing more arrives after it
  return openedLines();
}

// Runs fetch in the page and reports what the page got.
function pageFetch(call: string) {
  return s.execAsync<{ status?: number; text?: string; header?: string | null; error?: string }>(`
    const done = arguments[arguments.length - 1];
    (${call}).then(
      r => r.text().then(text => done({ status: r.status, text, header: r.headers.get('x-service') })),
      e => done({ error: typeof e === 'string' ? e : e.name }));`);
}

const headerNames = (a: Arrival) => a.rawHeaders.filter((_, i) => i % 2 === 0);
const header = (a: Arrival, name: string) => {
  const at = headerNames(a).findIndex((n) => n.toLowerCase() === name);
  return at < 0 ? undefined : a.rawHeaders[2 * at + 1];
};

const hostReady = existsSync(hostBinary);

// Without a built host there is nothing to drive: the suite reports itself skipped with the reason.
describe.skipIf(!hostReady)(`add-on script in the desktop host${hostReady ? '' : ` (skipped: ${hostBinary} is not built)`}`, () => {
  beforeAll(async () => {
    // Records what arrives; fetch actions for our own fixture site travel on to the real service.
    service = createServer((req, res) => {
      let body = '';
      req.on('data', (c) => (body += c));
      req.on('end', async () => {
        const url = req.url ?? '';
        if (url === '/site/') return res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(SITE_PAGE);
        arrivals.push({ method: req.method ?? '', url, rawHeaders: req.rawHeaders, body });
        res.setHeader('access-control-allow-origin', '*');
        if (real && url.includes(encodeURIComponent(site))) {
          const answer = await fetch(real.base + url.slice(1));
          return res.writeHead(answer.status, { 'content-type': answer.headers.get('content-type') ?? '' })
            .end(Buffer.from(await answer.arrayBuffer()));
        }
        if (url === '/api/nothing') return res.writeHead(204).end();
        res.writeHead(200, { 'content-type': 'application/json', 'x-service': 'stand-in' }).end('{"ok":true}');
      });
    });
    await new Promise<void>((done) => service.listen(0, '127.0.0.1', done));
    base = `http://127.0.0.1:${(service.address() as AddressInfo).port}/`;
    site = `${base}site/`;
    if (existsSync(serviceBin)) real = await startService(['--allow-private']);
    home = await mkdtemp(join(tmpdir(), 'orvix-addon-host-'));
    opened = await fakeDefaultHandler(home);
    host = await launchHost({ serviceBase: base, home });
    s = host.session;
    await s.setTimeouts({ script: 20_000 });
    await appPage(s);
  });

  afterAll(async () => {
    await host?.stop(true);
    await real?.stop();
    await new Promise((done) => service?.close(done));
    if (home) await rm(home, { recursive: true, force: true });
  });

  beforeEach(async () => {
    arrivals.length = 0;
    await rm(opened, { force: true });
  });

  it('carries a relative service request to the companion service through cw_fetch', async () => {
    const got = await pageFetch(`fetch('/api/ranking?a=fetch&u=' + encodeURIComponent('https://example.org/seite'))`);
    expect(got).toEqual({ status: 200, text: '{"ok":true}', header: 'stand-in' });
    expect(arrivals).toHaveLength(1);
    expect(arrivals[0]).toMatchObject({ method: 'GET', url: '/api/ranking?a=fetch&u=https%3A%2F%2Fexample.org%2Fseite', body: '' });
    // Made natively, not by the web view: no page origin travels along.
    expect(headerNames(arrivals[0]).map((n) => n.toLowerCase())).not.toContain('origin');
  });

  it.skipIf(!existsSync(serviceBin))('fetches a page through cw_fetch and the real companion service', async () => {
    const got = await pageFetch(`fetch('/api/ranking?a=fetch&u=' + encodeURIComponent('${site}'))`);
    expect(got.status).toBe(200);
    const result = JSON.parse(got.text ?? '');
    expect(result).toMatchObject({ ok: true, status: 200, url: site });
    expect(result.body).toContain('<title>Malerbetrieb Probe</title>');
    expect(arrivals.map((a) => a.url)).toEqual([`/api/ranking?a=fetch&u=${encodeURIComponent(site)}`]);
  });

  it('forwards method, text body and headers with lower-case names', async () => {
    const got = await pageFetch(`fetch('/api/ranking?a=serp', { method: 'post', body: '{"q":"Fotograf Bielefeld"}',
      headers: { 'Content-Type': 'application/json', 'X-Orvix-Probe': 'eins' } })`);
    expect(got.status).toBe(200);
    expect(arrivals).toHaveLength(1);
    const a = arrivals[0];
    expect(a).toMatchObject({ method: 'POST', url: '/api/ranking?a=serp', body: '{"q":"Fotograf Bielefeld"}' });
    expect(headerNames(a)).toEqual(expect.arrayContaining(['content-type', 'x-orvix-probe']));
    expect([header(a, 'content-type'), header(a, 'x-orvix-probe')]).toEqual(['application/json', 'eins']);
  });

  it('forwards a byte-array body as no body', async () => {
    const got = await pageFetch(`fetch('/api/ranking?a=serp', { method: 'POST', body: new Uint8Array([104, 105]) })`);
    expect(got.status).toBe(200);
    expect(arrivals).toHaveLength(1);
    expect(arrivals[0]).toMatchObject({ method: 'POST', body: '' });
  });

  it('rejects a 204 answer', async () => {
    expect(await pageFetch(`fetch('/api/nothing')`)).toEqual({ error: 'TypeError' });
    expect(arrivals.map((a) => a.url)).toEqual(['/api/nothing']);
  });

  it('leaves "/api", "/apiX" and other origins to the web view', async () => {
    // The web view answers these itself (the asset server's fallback page), without the stand-in's header.
    for (const path of ['/api', '/apiX/ranking']) {
      const got = await pageFetch(`fetch('${path}')`);
      expect(got.status).toBe(200);
      expect(got.header).toBeNull();
    }
    // The service's own address asked for directly stays a request of the web view, which lets the
    // page reach no other origin: it fails there instead of travelling through cw_fetch.
    expect(await pageFetch(`fetch('${base}api/ranking?a=fx')`)).toEqual({ error: 'TypeError' });
    expect(arrivals).toEqual([]);
  });

  it('hands window.open of an https address to the default handler and returns null', async () => {
    expect(await s.exec(`return window.open('https://example.org/pfad?x=1') === null;`)).toBe(true);
    expect(await waitForOpened(1)).toEqual(['https://example.org/pfad?x=1']);
  });

  it('opens a foreign link once and keeps download and .localhost links in the web view', async () => {
    await s.exec(`
      const box = document.createElement('div');
      box.style.cssText = 'position:fixed;left:20px;top:200px;z-index:2147483647;background:#000;padding:8px';
      box.innerHTML = '<a id="tExt" href="https://example.org/link">A</a> <a id="tDl" href="https://example.org/datei.zip" download>B</a> '
        + '<a id="tLocal" href="http://hilfe.localhost/">C</a>';
      document.body.appendChild(box);
      window.__seen = [];
      // Records what the page's own handlers see, and keeps the application page in place.
      window.addEventListener('click', e => { window.__seen.push(e.defaultPrevented); e.preventDefault(); });`);
    for (const id of ['tDl', 'tLocal', 'tExt']) await s.click(await s.find(`#${id}`));
    expect(await s.exec(`return window.__seen;`)).toEqual([false, false, true]);
    expect(await waitForOpened(1)).toEqual(['https://example.org/link']);
  });

  it('hides the header\'s window dots and changes only the body\'s spacing around them', async () => {
    const r = await s.exec<{ dots: string[]; touched: string[]; body: string[] }>(`const l = document.querySelector('.tb .l');
      const touched = [];
      for (let el = l.parentElement; el && el !== document.body; el = el.parentElement)
        if (['border-radius', 'box-shadow', 'max-width', 'width', 'margin'].some(p => el.style.getPropertyValue(p))) touched.push(el.className);
      const b = document.body.style;
      return { dots: [getComputedStyle(l).display, l.style.getPropertyValue('display'), l.style.getPropertyPriority('display')],
        touched, body: [b.getPropertyValue('padding'), b.getPropertyPriority('padding'), b.getPropertyValue('margin'), b.getPropertyPriority('margin')] };`);
    expect(r).toEqual({ dots: ['none', 'none', 'important'], touched: [], body: ['0px', 'important', '0px', 'important'] });
  });

  it('wraps the word logo once and a click on it opens the maker\'s site once', async () => {
    const shape = await s.until<string>(`document.querySelector('#kmLogo .kml') && JSON.stringify({
      count: document.querySelectorAll('.kml').length,
      word: document.querySelector('.kml .word').style.height,
      mark: [document.querySelector('.kml .word + .mark').getAttribute('src'), document.querySelector('.kml .mark').style.height] })`);
    expect(JSON.parse(shape)).toEqual({ count: 1, word: '14px', mark: ['/assets/logo-mark-white.png', '10.08px'] });
    // The mark face lies over the word face in the same cell, so the click goes to the logo as a whole.
    await s.click(await s.find('.kml'));
    expect(await waitForOpened(1)).toEqual(['https://kalmundo.de/']);
    expect(await s.exec(`return location.pathname;`)).toBe('/orvix-ranking/index.html');
  });
});
