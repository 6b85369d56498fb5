import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test } from 'vitest';
import { API, callService, jparse, net, NOT_JSON, resetScopes, scopeOf, setApiOrigin, setNetTimeout, type NetOptions } from '../../../web/frame/net';
import { page, startFetchResultServer, type FetchResultServer } from '../../standins/fetch-result-server';

const OFFLINE = { ok: false, error: 'Keine Verbindung. Bitte Internet prüfen.' };

describe('jparse', () => {
  test.each([
    ['{"a":[1,2]}', { a: [1, 2] }],
    ['null', null],
    ['', null],
    ['{kaputt', null],
    [undefined, null],
    ['"Text"', 'Text'],
  ])('%j', (text, out) => expect(jparse(text)).toEqual(out));
});

describe('net in proxy mode', () => {
  let svc: FetchResultServer;
  beforeAll(async () => {
    svc = await startFetchResultServer();
  });
  afterAll(() => svc.close());
  afterEach(() => setApiOrigin(null));

  test('asks the service path for the encoded address and yields its FetchResult unchanged', async () => {
    setApiOrigin(svc.origin);
    const target = "https://bäcker.de/a b?x=1&y=ü#f!'()*~";
    const reply = page(target, '<p>Hallo</p>', { redirects: 2, headers: { 'x-robots-tag': 'noindex' } });
    svc.table.set(target, reply);
    expect(API).toBe('/api/ranking');
    expect(await net(target, { method: 'POST', headers: { a: 'b' }, body: 'x' })).toEqual(reply);
    // The URL parser of fetch writes the apostrophe of a special-scheme query as %27, in the page too.
    expect(svc.paths.at(-1)).toBe("/api/ranking?a=fetch&u=https%3A%2F%2Fb%C3%A4cker.de%2Fa%20b%3Fx%3D1%26y%3D%C3%BC%23f!%27()*~");
  });

  test('a failure reported by the service comes back as reported', async () => {
    setApiOrigin(svc.origin);
    svc.table.set('https://weg.example/', { ok: false, error: 'Host nicht gefunden' });
    expect(await net('https://weg.example/')).toEqual({ ok: false, error: 'Host nicht gefunden' });
  });

  test.each([
    ['an HTML error page', { raw: '<html>Bad Gateway</html>', status: 502 }],
    ['a JSON value that is no record', { raw: '[1,2]', status: 200 }],
    ['an empty reply', { raw: '', status: 200 }],
  ])('%s from the service counts as no connection', async (_, answer) => {
    setApiOrigin(svc.origin);
    svc.table.set('https://x.example/', answer);
    expect(await net('https://x.example/')).toEqual(OFFLINE);
  });

  test('a service that cannot be reached yields the offline message', async () => {
    const closed = await freePort();
    setApiOrigin(`http://127.0.0.1:${closed}`);
    expect(await net('https://example.de/')).toEqual(OFFLINE);
  });
});

// The service lets a fetch into the user's own network only when told it is the user's choice.
describe('which proxy fetches are the user\'s choice', () => {
  let svc: FetchResultServer;
  const STAGING = 'http://127.0.0.1:8080';
  const PUBLIC = 'https://oeffentlich.example';
  beforeAll(async () => {
    svc = await startFetchResultServer();
  });
  afterAll(() => svc.close());
  beforeEach(() => {
    setApiOrigin(svc.origin);
    resetScopes();
    svc.table.clear();
  });
  afterEach(() => setApiOrigin(null));

  const asUser = async (target: string, o: NetOptions): Promise<boolean> => {
    await net(target, o);
    return new URLSearchParams(svc.paths.at(-1)!.split('?')[1]).get('src') === 'user';
  };

  /** The user typed `origin`; the service found it inside the user's network or not. */
  async function typed(origin: string, inside: boolean): Promise<void> {
    svc.table.set(origin + '/', { ...page(origin + '/', 'x'), private: inside });
    expect(await asUser(origin + '/', { chosen: true })).toBe(true);
  }

  test.each<[string, NetOptions, boolean]>([
    ['typed again', { chosen: true }, true],
    ['named by the staging site itself (its robots.txt, its sitemap, a row of its crawl)', { from: STAGING + '/' }, true],
    ['a row of its crawl, not chosen', { chosen: false, from: STAGING + '/seite' }, true],
    ['named by a public site (a Sitemap line in its robots.txt)', { from: PUBLIC + '/robots.txt' }, false],
    ['named by the staging site on another port', { from: 'http://127.0.0.1:9090/' }, false],
    ['a search result fed into the comparison', { chosen: false }, false],
    ['asked for with no word on who named it', {}, false],
  ])('a staging site found in the user\'s network, %s', async (_, o, want) => {
    await typed(STAGING, true);
    expect(await asUser(STAGING + '/sitemap.xml', o)).toBe(want);
  });

  test.each<[string, NetOptions]>([
    ['typed again', { chosen: true }],
    ['named by itself', { from: PUBLIC + '/' }],
  ])('a site found public is never reached as the user\'s: %s', async (_, o) => {
    await typed(PUBLIC, false);
    expect(await asUser(PUBLIC + '/seite', o)).toBe(false);
  });

  test('an origin pinned public is not pinned private by another typed address whose answer ends there', async () => {
    await typed(PUBLIC, false);
    // Typed next: an address in the user's network that redirects to the public site.
    svc.table.set(STAGING + '/', { ...page(PUBLIC + '/ziel', 'x', { redirects: 1 }), private: true });
    expect(await asUser(STAGING + '/', { chosen: true })).toBe(true);
    expect(scopeOf(PUBLIC + '/')).toBe('public');
    expect(await asUser(PUBLIC + '/ziel', { chosen: true })).toBe(false);
  });
});

describe('net in direct mode', () => {
  let server: Server;
  let origin: string;
  beforeAll(async () => {
    server = createServer((req, res) => {
      let body = '';
      req.on('data', c => (body += c));
      req.on('end', () => {
        if (req.url === '/weiter') return void res.writeHead(302, { location: '/echo' }).end();
        if (req.url === '/fehlt') return void res.writeHead(404).end('nicht da');
        res.writeHead(200, { 'content-type': 'application/json; charset=utf-8' });
        res.end(JSON.stringify({ method: req.method, auth: req.headers.authorization ?? null, body, umlaut: 'Grüße' }));
      });
    });
    await new Promise<void>(r => server.listen(0, '127.0.0.1', r));
    origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  });
  afterAll(() => new Promise<void>(r => server.close(() => r())));

  test('an error status is a response: ok with the status', async () => {
    const r = await net(origin + '/fehlt', { direct: true });
    expect(r).toMatchObject({ ok: true, status: 404, url: origin + '/fehlt', body: 'nicht da', size: 8 });
    expect(r.error).toBeUndefined();
    expect(Number.isInteger(r.ms)).toBe(true);
  });

  test('sends method, headers and body; follows redirects; decodes UTF-8; size in characters', async () => {
    const r = await net(origin + '/weiter', { direct: true, method: 'POST', headers: { Authorization: 'Bearer t' }, body: '{"q":1}' });
    expect(r.ok).toBe(true);
    expect(r.url).toBe(origin + '/echo');
    // The redirect turns POST into GET, as browsers do.
    expect(jparse(r.body)).toEqual({ method: 'GET', auth: 'Bearer t', body: '', umlaut: 'Grüße' });
    expect(r.size).toBe(r.body!.length);
    const p = await net(origin + '/echo', { direct: true, method: 'PUT', body: 'ä' });
    expect(jparse(p.body)).toMatchObject({ method: 'PUT', body: 'ä' });
  });

  test('a refused connection yields the offline message', async () => {
    expect(await net(`http://127.0.0.1:${await freePort()}/`, { direct: true })).toEqual(OFFLINE);
  });
});

describe('a server that never answers', () => {
  let server: Server;
  let origin: string;
  beforeAll(async () => {
    // Accepts the request, sends headers for one path and then nothing more.
    server = createServer((req, res) => {
      if (req.url?.startsWith('/halb')) res.writeHead(200, { 'content-type': 'text/plain' }).write('Anfang');
    });
    await new Promise<void>(r => server.listen(0, '127.0.0.1', r));
    origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  });
  afterAll(() => {
    setNetTimeout(120_000);
    setApiOrigin(null);
    server.closeAllConnections();
    return new Promise<void>(r => server.close(() => r()));
  });

  test.each([
    ['proxy mode, no answer', '', false],
    ['direct mode, no answer', '/still', true],
    ['direct mode, body never ends', '/halb', true],
  ])('%s ends with the offline message', async (_, path, direct) => {
    setNetTimeout(300);
    setApiOrigin(origin);
    // Without the time-out this would hang until the test runner gives up.
    expect(await net(direct ? origin + path : 'https://example.de/', { direct })).toEqual(OFFLINE);
  });
});

async function freePort(): Promise<number> {
  const s = createServer();
  await new Promise<void>(r => s.listen(0, '127.0.0.1', r));
  const { port } = s.address() as AddressInfo;
  await new Promise<void>(r => s.close(() => r()));
  return port;
}

describe('callService', () => {
  let server: Server;
  let seen: { method?: string; url?: string; type?: string; body: string }[] = [];
  let answer: { status: number; body: string } = { status: 200, body: '{}' };
  beforeAll(async () => {
    server = createServer(async (req, res) => {
      let body = '';
      for await (const c of req) body += c;
      seen.push({ method: req.method, url: req.url, type: req.headers['content-type'], body });
      res.writeHead(answer.status, { 'content-type': 'application/json' }).end(answer.body);
    });
    await new Promise<void>(r => server.listen(0, '127.0.0.1', r));
  });
  afterAll(() => new Promise<void>(r => server.close(() => r())));
  afterEach(() => { setApiOrigin(null); seen = []; });

  test('sends the action with method, header and body, and reads JSON whatever the status', async () => {
    setApiOrigin(`http://127.0.0.1:${(server.address() as AddressInfo).port}`);
    answer = { status: 502, body: '{"ok":false,"error":"Serper ist nicht erreichbar."}' };
    const r = await callService('?a=serp', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{"q":"x"}' });
    expect(r).toEqual({ ok: false, error: 'Serper ist nicht erreichbar.' });
    expect(seen).toEqual([{ method: 'POST', url: '/api/ranking?a=serp', type: 'application/json', body: '{"q":"x"}' }]);
  });

  test.each([
    ['a reply that is no JSON', () => { answer = { status: 200, body: '<html>' }; return `http://127.0.0.1:${(server.address() as AddressInfo).port}`; }, NOT_JSON],
    ['no service', async () => {
      const gone = createServer();
      await new Promise<void>(r => gone.listen(0, '127.0.0.1', r));
      const port = (gone.address() as AddressInfo).port;
      await new Promise<void>(r => gone.close(() => r()));
      return `http://127.0.0.1:${port}`;
    }, OFFLINE.error],
  ])('%s fails with a German message', async (_n, origin, msg) => {
    setApiOrigin(await origin());
    await expect(callService('?a=fx')).rejects.toThrow(msg);
  });
});
