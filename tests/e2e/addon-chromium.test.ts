// The desktop add-on script's logic in headless Chromium: the real script text is injected
// at document creation behind a recording stand-in for the host's command bridge, and the
// pages come from a loopback server of this test under a ".localhost" origin like the host's.
import { readFileSync } from 'node:fs';
import { createServer, type IncomingMessage, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { fileURLToPath } from 'node:url';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { launchChromium } from './support/chromium';

const CW = 'http://127.0.0.1:9/cw';
const ROOT = new URL('../../', import.meta.url);
const SCRIPT = readFileSync(fileURLToPath(new URL('shell/src/addon.js', ROOT)), 'utf8').replace('@ORVIX_SERVICE_CW@', CW);
const FIXTURE = readFileSync(fileURLToPath(new URL('shell/tests/addon/fixtures/desktop-page.html', ROOT)), 'utf8');

// Records every bridge call; answers cw_fetch with window.__answer (a ProxyResponse,
// { reject: text }, or { hang: true } for no answer at all) and open_url with null.
const BRIDGE = `
  window.__calls = [];
  window.__answer = { status: 200, headers: { 'content-type': 'text/plain' }, body: '' };
  window.__orvixIpc = {
    invoke(name, args) {
      window.__calls.push({ name, args: JSON.parse(JSON.stringify(args)) });
      if (name !== 'cw_fetch') return Promise.resolve(null);
      const a = window.__answer;
      if (a.hang) return new Promise(() => {});
      return a.reject !== undefined ? Promise.reject(a.reject) : Promise.resolve(a);
    },
  };`;

type Call = { name: string; args: Record<string, unknown> };
type Hit = { method: string; path: string; body: string };

// 0.2 s of 8-bit silence, enough for a looping audio element to report "playing".
function silentWav(): Buffer {
  const n = 1600;
  const b = Buffer.alloc(44 + n, 128);
  b.write('RIFF', 0); b.writeUInt32LE(36 + n, 4); b.write('WAVEfmt ', 8);
  b.writeUInt32LE(16, 16); b.writeUInt16LE(1, 20); b.writeUInt16LE(1, 22);
  b.writeUInt32LE(8000, 24); b.writeUInt32LE(8000, 28); b.writeUInt16LE(1, 32); b.writeUInt16LE(8, 34);
  b.write('data', 36); b.writeUInt32LE(n, 40);
  return b;
}

const WORD_SVG = (w: number, h: number) =>
  `data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='${w}' height='${h}'%3E%3C/svg%3E`;

// Small pages for the logo search (which image, if any, gets wrapped) and the decoration pass.
const LOGO_PAGES: Record<string, string> = {
  data: `<header><img id="x" style="height:14px" src="${WORD_SVG(70, 14)}"></header>`,
  named: `<header><img id="x" style="height:20px;width:100px" src="/img/logo-word-white.png?v=2"></header>`,
  square: `<header><img id="x" style="height:14px" src="${WORD_SVG(14, 14)}"></header>`,
  low: `<div style="height:300px"></div><img id="x" style="height:14px" src="${WORD_SVG(70, 14)}">`,
  footer: `<footer><img id="x" style="height:14px" src="${WORD_SVG(70, 14)}"></footer>`,
  inF: `<div class="f"><img id="x" style="height:14px" src="${WORD_SVG(70, 14)}"></div>`,
  dotInBody: `<i style="display:block;width:10px;height:10px;background:#FF5F57"></i><p>Inhalt</p>`,
  hidden: `<header id="h" hidden><img id="x" style="height:14px" src="${WORD_SVG(70, 14)}"></header><button id="b">zeigen</button>`,
};

let server: Server;
let origin = '';
let other = '';
const hits: Hit[] = [];
let browser: Browser;
let context: BrowserContext;
let page: Page;

function readBody(req: IncomingMessage): Promise<string> {
  return new Promise((done) => {
    let s = '';
    req.on('data', (c) => (s += c));
    req.on('end', () => done(s));
  });
}

beforeAll(async () => {
  const wav = silentWav();
  server = createServer(async (req, res) => {
    const path = req.url ?? '/';
    const body = await readBody(req);
    res.setHeader('access-control-allow-origin', '*');
    res.setHeader('access-control-allow-headers', '*');
    if (path === '/page.html') return res.end(FIXTURE);
    if (path === '/tone.wav') return res.writeHead(200, { 'content-type': 'audio/wav' }).end(wav);
    const logo = /^\/logo\/(\w+)$/.exec(path);
    if (logo) return res.end(`<!doctype html><html><head></head><body style="margin:0">${LOGO_PAGES[logo[1]]}</body></html>`);
    // Images and icons the pages load are not requests of interest.
    const asset = /^\/(img|assets)\/|^\/favicon\.ico$/.test(path);
    if (req.method !== 'OPTIONS' && !asset) hits.push({ method: req.method ?? '', path, body });
    res.writeHead(200, { 'content-type': 'text/plain' }).end('vom Server');
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const port = (server.address() as AddressInfo).port;
  origin = `http://orvix.localhost:${port}`;
  other = `http://127.0.0.1:${port}`;
  browser = await launchChromium({
    args: ['--autoplay-policy=no-user-gesture-required', '--host-resolver-rules=MAP orvix.localhost 127.0.0.1'],
  });
  context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
  // Only our own loopback server may be reached, whatever a fault in the script does.
  await context.route((u) => u.hostname !== 'orvix.localhost' && u.hostname !== '127.0.0.1', (r) => r.abort());
  await context.addInitScript(BRIDGE);
  await context.addInitScript(SCRIPT);
});

afterAll(async () => {
  await browser?.close();
  await new Promise((done) => server?.close(done));
});

beforeEach(() => {
  hits.length = 0;
});

// A new page means new documents and a new bridge stand-in; popups of the old one go with it.
async function freshPage(path = '/page.html') {
  for (const p of context.pages()) await p.close();
  page = await context.newPage();
  await page.goto(`${origin}${path}`);
}

// For tables that share one page: forget the calls of the case before.
const RESET = `window.__calls = []; window.__answer = { status: 200, headers: { 'content-type': 'text/plain' }, body: '' };`;

const calls = () => page.evaluate(() => (window as unknown as { __calls: Call[] }).__calls);

async function openFixture() {
  await freshPage();
  await page.waitForFunction(() => document.querySelector('.kml'));
}

describe('request diversion', () => {
  beforeAll(() => freshPage());
  beforeEach(() => page.evaluate(RESET));

  // [name, fetch call evaluated in the page, expected cw_fetch arguments or null when the built-in fetch serves it]
  const CASES: [string, string, Record<string, unknown> | null][] = [
    ['relative fetch action, fragment dropped', `fetch('/api/ranking?a=fetch&u=' + encodeURIComponent('https://example.org/a b') + '#teil')`,
      { url: `${CW}/api/ranking?a=fetch&u=https%3A%2F%2Fexample.org%2Fa%20b`, method: 'GET', body: null, headers: {} }],
    ['netlify function', `fetch('/.netlify/functions/x?y=1')`,
      { url: `${CW}/.netlify/functions/x?y=1`, method: 'GET', body: null, headers: {} }],
    ['absolute own origin', `fetch(location.origin + '/api/ranking?a=fx')`,
      { url: `${CW}/api/ranking?a=fx`, method: 'GET', body: null, headers: {} }],
    ['URL object', `fetch(new URL('/api/ranking?a=fx', location.href))`,
      { url: `${CW}/api/ranking?a=fx`, method: 'GET', body: null, headers: {} }],
    ['POST with JSON text, header names lower case, repeated values joined',
      `fetch('/api/ranking?a=serp', { method: 'post', body: '{"q":"Fotograf"}', headers: [['Content-Type', 'application/json'], ['X-Multi', 'a'], ['x-multi', 'b']] })`,
      { url: `${CW}/api/ranking?a=serp`, method: 'POST', body: '{"q":"Fotograf"}', headers: { 'content-type': 'application/json', 'x-multi': 'a, b' } }],
    ['byte-array body forwarded as null', `fetch('/api/ranking?a=serp', { method: 'POST', body: new Uint8Array([1, 2, 3]) })`,
      { url: `${CW}/api/ranking?a=serp`, method: 'POST', body: null, headers: {} }],
    ['request object: method taken, body and headers not', `fetch(new Request('/api/ranking?a=serp', { method: 'PUT', body: 'x', headers: { 'X-A': '1' } }))`,
      { url: `${CW}/api/ranking?a=serp`, method: 'PUT', body: null, headers: {} }],
    ['unreadable headers are dropped', `fetch('/api/ranking', { headers: [['bad name', 'x']] })`,
      { url: `${CW}/api/ranking`, method: 'GET', body: null, headers: {} }],
    ['"/api" alone', `fetch('/api')`, null],
    ['"/apiX"', `fetch('/apiX/ranking')`, null],
    ['"/api" further down the path', `fetch('/x/api/ranking')`, null],
    ['same path on another origin', `fetch('${'OTHER'}/api/ranking?a=fx')`, null],
  ];

  it.each(CASES)('%s', async (_name, call, expected) => {
    await page.evaluate(`(${call.replace('OTHER', other)}).then(r => r.text(), e => 'abgelehnt: ' + e)`);
    const fetches = (await calls()).filter((c) => c.name === 'cw_fetch');
    if (expected) {
      expect(fetches).toEqual([{ name: 'cw_fetch', args: expected }]);
      expect(hits).toEqual([]);
    } else {
      expect(fetches).toEqual([]);
      expect(hits).toHaveLength(1);
    }
  });

  it('rebuilds the answer: status, headers, bytes, empty url', async () => {
    const r = await page.evaluate(async () => {
      (window as unknown as { __answer: unknown }).__answer = {
        status: 404, headers: { 'content-type': 'application/json', 'x-orvix': 'ja' }, body: btoa('\u0000\u00ff\u0080{"a":1}'),
      };
      const res = await fetch('/api/ranking?a=fetch&u=x');
      return {
        status: res.status, ok: res.ok, url: res.url, redirected: res.redirected,
        type: res.headers.get('content-type'), extra: res.headers.get('x-orvix'),
        bytes: Array.from(new Uint8Array(await res.arrayBuffer())),
      };
    });
    expect(r).toEqual({
      status: 404, ok: false, url: '', redirected: false, type: 'application/json', extra: 'ja',
      bytes: [0, 255, 128, ...Buffer.from('{"a":1}')],
    });
  });

  // [answer from cw_fetch, what the page's fetch yields]
  const OUTCOMES: [string, unknown, string][] = [
    ['200 with an empty body', { status: 200, headers: {}, body: '' }, 'ok 200 ""'],
    ['500 is an answer, not a failure', { status: 500, headers: {}, body: btoa('kaputt') }, 'ok 500 "kaputt"'],
    ['rejection text passed on as it is', { reject: 'nicht erlaubt' }, 'rejected string nicht erlaubt'],
    ['204 allows no body', { status: 204, headers: {}, body: '' }, 'rejected TypeError'],
    ['304 allows no body', { status: 304, headers: {}, body: '' }, 'rejected TypeError'],
    ['101 lies outside 200–599', { status: 101, headers: {}, body: '' }, 'rejected RangeError'],
    ['600 lies outside 200–599', { status: 600, headers: {}, body: '' }, 'rejected RangeError'],
    ['broken Base64', { status: 200, headers: {}, body: '***' }, 'rejected InvalidCharacterError'],
  ];

  it.each(OUTCOMES)('%s', async (_name, answer, outcome) => {
    const got = await page.evaluate(async (a) => {
      (window as unknown as { __answer: unknown }).__answer = a;
      try {
        const res = await fetch('/api/ranking?a=fx');
        return `ok ${res.status} ${JSON.stringify(await res.text())}`;
      } catch (e) {
        return typeof e === 'string' ? `rejected string ${e}` : `rejected ${(e as Error).name}`;
      }
    }, answer);
    expect(got).toBe(outcome);
  });

  it('a time-out or abort ends the wait for a host that never answers', async () => {
    const got = await page.evaluate(async () => {
      (window as unknown as { __answer: unknown }).__answer = { hang: true };
      const outcome = (p: Promise<Response>) => p.then(() => 'ok', (e: Error) => `rejected ${e.name}`);
      const early = new AbortController();
      early.abort();
      const late = new AbortController();
      const aborted = outcome(fetch('/api/ranking?a=abort', { signal: late.signal }));
      late.abort();
      return [
        await outcome(fetch('/api/ranking?a=timeout', { signal: AbortSignal.timeout(50) })),
        await aborted,
        await outcome(fetch('/api/ranking?a=before', { signal: early.signal })),
      ];
    });
    expect(got).toEqual(['rejected TimeoutError', 'rejected AbortError', 'rejected AbortError']);
    // Only the fetches started with a live signal reach the host.
    expect((await calls()).filter((c) => c.name === 'cw_fetch').map((c) => c.args.url)).toEqual([
      `${CW}/api/ranking?a=abort`, `${CW}/api/ranking?a=timeout`,
    ]);
  });

  it('falls back to the built-in fetch when the bridge is missing', async () => {
    await freshPage();
    const text = await page.evaluate(async () => {
      delete (window as unknown as { __orvixIpc?: unknown }).__orvixIpc;
      return (await fetch('/api/ranking?a=fx', { method: 'POST', body: 'b' })).text();
    });
    expect(text).toBe('vom Server');
    expect(hits).toEqual([{ method: 'POST', path: '/api/ranking?a=fx', body: 'b' }]);
  });
});

describe('leaving the application', () => {
  it('runs before the page\'s own scripts', async () => {
    await freshPage();
    expect(await page.evaluate(() => (window as unknown as { __atStart: unknown }).__atStart)).toEqual({ flag: 1, fetchReplaced: true });
  });

  it('window.open: a foreign address goes to the default browser, the own ones stay', async () => {
    await freshPage();
    const results = await page.evaluate(() => [
      window.open('https://example.org/a?b=1') === null,
      window.open('/orvix-ranking/') !== null,
      window.open('http://foo.localhost/') !== null,
      window.open() !== null,
    ]);
    expect(results).toEqual([true, true, true, true]);
    expect(await calls()).toEqual([{ name: 'open_url', args: { url: 'https://example.org/a?b=1' } }]);
  });

  it('window.open without an address opens a blank window, even on a page outside the application', async () => {
    for (const p of context.pages()) await p.close();
    page = await context.newPage();
    await page.goto(`${other}/page.html`);
    expect(await page.evaluate(() => [window.open() !== null, window.open(undefined, '_blank') !== null])).toEqual([true, true]);
    expect(await calls()).toEqual([]);
  });

  // [link id, address handed to the default browser or null when the web view keeps the click]
  const LINKS: [string, string | null][] = [
    ['lExt', 'https://example.org/seite'],
    ['lHttp', 'http://example.org/'],
    ['lRel2', 'http://example.org/p'],
    ['lNestedSpan', 'https://example.org/nested'],
    ['lNotLocal', 'http://notlocalhost/'],
    ['lDownload', null],
    ['lSub', null],
    ['lLocal', null],
    ['lRel', null],
    ['lMail', null],
    ['lJs', null],
    ['lName', null],
  ];

  describe('links', () => {
    beforeAll(async () => {
      await freshPage();
      // The page's own handler still sees the click; it records what it saw and keeps the test page in place.
      await page.evaluate(() => {
        window.addEventListener('click', (e) => {
          (window as unknown as { __seen: unknown }).__seen = e.defaultPrevented;
          e.preventDefault();
        });
      });
    });
    beforeEach(() => page.evaluate(RESET + 'window.__seen = undefined;'));

    it.each(LINKS)('link %s', async (id, opened) => {
      await page.click(`#${id}`, { modifiers: id === 'lExt' ? ['Control'] : [] });
      const seen = await page.evaluate(() => (window as unknown as { __seen: unknown }).__seen);
      const opens = (await calls()).filter((c) => c.name === 'open_url');
      expect(opens).toEqual(opened ? [{ name: 'open_url', args: { url: opened } }] : []);
      expect(seen).toBe(opened !== null);
    });
  });
});

describe('desktop adaptation', () => {
  it('hides window dots and flattens the imitation window, leaves the rest', async () => {
    await openFixture();
    const r = await page.evaluate(() => {
      const inline = (id: string) => document.getElementById(id)!.getAttribute('style') ?? '';
      const cs = (el: Element) => getComputedStyle(el);
      const frame = cs(document.getElementById('frame')!);
      return {
        tbDots: document.querySelector('.tb .l')!.getAttribute('style'),
        tbVisible: cs(document.querySelector('.tb .l')!).display,
        tb: document.querySelector('.tb')!.getAttribute('style'),
        dotsRow: cs(document.getElementById('dots')!).display,
        frame: [frame.borderTopLeftRadius, frame.boxShadow, frame.maxWidth, frame.marginLeft, document.getElementById('frame')!.offsetWidth === document.body.clientWidth],
        small: [inline('small'), cs(document.getElementById('smallDot')!.parentElement!).display],
        crowd: cs(document.getElementById('crowd')!).display,
        wideRed: inline('wideRed'),
        body: [cs(document.body).paddingTop, cs(document.body).marginTop, cs(document.body).backgroundColor],
      };
    });
    expect(r).toEqual({
      tbDots: 'display: none !important;',
      tbVisible: 'none',
      tb: null,
      dotsRow: 'none',
      frame: ['0px', 'none', 'none', '0px', true],
      small: ['', 'none'],
      crowd: 'block',
      wideRed: '',
      body: ['0px', '0px', 'rgb(28, 28, 30)'],
    });
  });

  it('never hides the body for a red dot placed directly in it', async () => {
    await freshPage('/logo/dotInBody');
    await page.waitForTimeout(700); // past the second decoration pass
    expect(await page.evaluate(() => [getComputedStyle(document.body).display, document.body.style.getPropertyValue('display')]))
      .toEqual(['block', '']);
  });

  it('wraps the word logo once; a click opens the maker\'s site once and the page never sees it', async () => {
    await openFixture();
    await page.evaluate(() => {
      document.getElementById('kmLogo')!.addEventListener('click', () => {
        (window as unknown as { __pageLogo: number }).__pageLogo = 1;
      });
    });
    const shape = await page.evaluate(() => {
      const kml = document.querySelectorAll('.kml');
      const word = document.querySelector('.kml .flip img.face.word') as HTMLImageElement;
      const mark = document.querySelector('.kml .flip img.face.mark') as HTMLImageElement;
      return {
        count: kml.length, inLogo: kml[0].parentElement!.className, word: word.style.height,
        mark: [mark.getAttribute('src'), mark.style.height, mark.alt, word.nextElementSibling === mark],
      };
    });
    expect(shape).toEqual({ count: 1, inLogo: 'flip', word: '14px', mark: ['/assets/logo-mark-white.png', '10.08px', '', true] });
    await page.click('.kml .word');
    await page.click('body', { position: { x: 600, y: 700 } });
    await page.waitForTimeout(400); // past the retry 300 ms after a click
    expect(await page.evaluate(() => document.querySelectorAll('.kml').length)).toBe(1);
    expect(await calls()).toEqual([{ name: 'open_url', args: { url: 'https://kalmundo.de/' } }]);
    expect(await page.evaluate(() => (window as unknown as { __pageLogo?: number }).__pageLogo)).toBeUndefined();
  });

  it('turns the logo on hover and back on leave', async () => {
    await openFixture();
    await page.hover('.kml');
    expect(await page.getAttribute('.kml', 'class')).toBe('kml km-spin');
    await page.mouse.move(600, 700);
    expect(await page.getAttribute('.kml', 'class')).toBe('kml km-unspin');
  });

  // [page, wrapped image's mark source, or null when nothing is wrapped]
  const LOGOS: [string, string | null][] = [
    ['data', '/assets/logo-mark-white.png'],
    ['named', '/img/logo-mark-white.png?v=2'],
    ['square', null],
    ['low', null],
    ['footer', null],
    ['inF', null],
  ];

  it.each(LOGOS)('logo search on page "%s"', async (name, mark) => {
    await freshPage(`/logo/${name}`);
    await page.waitForTimeout(900); // past the attempt at 800 ms
    const got = await page.evaluate(() => {
      const m = document.querySelector('.kml #x + img.mark');
      return m ? m.getAttribute('src') : document.querySelector('.kml') ? 'wrapped elsewhere' : null;
    });
    expect(got).toBe(mark);
  });

  it('wraps a logo that gets its size later, on the retry after a click', async () => {
    await freshPage('/logo/hidden');
    await page.waitForTimeout(900);
    expect(await page.evaluate(() => document.querySelector('.kml'))).toBeNull();
    await page.evaluate(() => { document.getElementById('h')!.hidden = false; });
    await page.click('#b');
    await page.waitForFunction(() => document.querySelector('.kml #x'), undefined, { timeout: 2000 });
  });

  it('lets only one audio element play at a time', async () => {
    await openFixture();
    const paused = await page.evaluate(async () => {
      const a1 = document.getElementById('a1') as HTMLAudioElement;
      const a2 = document.getElementById('a2') as HTMLAudioElement;
      await a1.play();
      await a2.play();
      await new Promise((r) => setTimeout(r, 100));
      return [a1.paused, a2.paused];
    });
    expect(paused).toEqual([true, false]);
  });
});
