import './dom';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { resetScopes, scopeOf, setApiOrigin, type FetchResult } from '../../../web/frame/net';
import { analyze, robotsBlocksAll } from '../../../web/analysis/probe';
import { page, startFetchResultServer, type FetchResultServer } from '../../standins/fetch-result-server';

describe('robotsBlocksAll', () => {
  test.each<[string, string, boolean]>([
    ['all crawlers, whole site', 'User-agent: *\nDisallow: /', true],
    ['CRLF, case and blanks', 'USER-AGENT :  * \r\ndisallow:/\r\n', true],
    ['comment after the value', 'User-agent: * # alle\nDisallow: / # alles', true],
    ['named crawler only', 'User-agent: Googlebot\nDisallow: /', false],
    ['sub-path only', 'User-agent: *\nDisallow: /intern/', false],
    ['empty disallow', 'User-agent: *\nDisallow:', false],
    ['one group for two crawlers, one of them all', 'User-agent: *\nUser-agent: Bingbot\nDisallow: /', true],
    ['a wildcard for every path', 'User-agent: *\nDisallow: /*', true],
    ['later group for all', 'User-agent: Bingbot\nDisallow: /\n\nUser-agent: *\nDisallow: /', true],
    ['Allow wins a tie with Disallow', 'User-agent: *\nAllow: /\nDisallow: /', false],
    ['commented-out rule', 'User-agent: *\n# Disallow: /', false],
    ['disallow before any user-agent', 'Disallow: /\nUser-agent: *', false],
    ['wildcard with more text', 'User-agent: *bot\nDisallow: /', false],
    ['empty', '', false],
  ])('%s', (_, text, out) => expect(robotsBlocksAll(text)).toBe(out));
});

describe('analyze against the service stand-in', () => {
  let svc: FetchResultServer;
  const HOME = '<html lang="de"><head><title>Tischlerei Holzwerk – Möbel nach Maß in Bielefeld</title></head><body><h1>Möbel</h1></body></html>';
  beforeAll(async () => {
    svc = await startFetchResultServer();
  });
  beforeEach(() => {
    setApiOrigin(svc.origin);
    resetScopes();
    svc.table.clear();
    svc.calls.length = 0;
    svc.paths.length = 0;
  });
  afterAll(async () => {
    setApiOrigin(null);
    await svc.close();
  });
  // robots.txt and the usual sitemap are asked for while the page loads, so requests reach the
  // stand-in in any order: they are compared as sorted lists.
  const sorted = (list: string[]) => [...list].sort();
  /** Every request since `from`, sorted, each marked " +user" when asked as the user's choice. */
  const asked = (from = 0) => sorted(svc.paths.slice(from).map(p => {
    const q = new URL(p, svc.origin).searchParams;
    return q.get('u') + (q.get('src') === 'user' ? ' +user' : '');
  }));

  test('page, robots.txt and the sitemap of the first Sitemap line; result assembled', async () => {
    svc.table.set('https://holzwerk.example/', page('https://holzwerk.example/', HOME, { ms: 640, size: 0, redirects: 1, headers: { 'x-robots-tag': 'noarchive' } }));
    svc.table.set('https://holzwerk.example/robots.txt', page('https://holzwerk.example/robots.txt',
      'User-agent: *\nDisallow: /admin/\n  SITEMAP:\thttps://cdn.holzwerk.example/maps/index.xml trailing\nSitemap: https://holzwerk.example/zweite.xml\n'));
    svc.table.set('https://cdn.holzwerk.example/maps/index.xml', page('https://cdn.holzwerk.example/maps/index.xml',
      '<?xml version="1.0"?><SitemapIndex><sitemap><loc>a</loc></sitemap><sitemap><LOC>b</LOC></sitemap><sitemap><loc>c</loc></sitemap></SitemapIndex>'));
    const before = Date.now();
    const res = await analyze('  holzwerk.example ', '  Tischlerei\u00a0 Bielefeld ');
    // The usual sitemap address goes out beside robots.txt; the one its Sitemap line names, after it.
    expect(sorted(svc.calls)).toEqual(sorted(['https://holzwerk.example/', 'https://holzwerk.example/robots.txt',
      'https://holzwerk.example/sitemap.xml', 'https://cdn.holzwerk.example/maps/index.xml']));
    expect(svc.calls.at(-1)).toBe('https://cdn.holzwerk.example/maps/index.xml');
    expect(res.url).toBe('https://holzwerk.example/');
    expect(res.kw).toBe('Tischlerei Bielefeld');
    expect(res.at).toBeGreaterThanOrEqual(before);
    expect(res.speed).toBeNull();
    expect(res.d).toMatchObject({
      title: 'Tischlerei Holzwerk – Möbel nach Maß in Bielefeld', status: 200, ms: 640, size: HOME.length, redirects: 1, https: true,
      xRobots: 'noarchive', url: 'https://holzwerk.example/', kw: 'Tischlerei Bielefeld',
      robots: { found: true, blockAll: false },
      sitemap: { found: true, url: 'https://cdn.holzwerk.example/maps/index.xml', count: 3, index: true },
    });
    expect(res.checks.find(c => c.id === 'sitemap')?.found).toBe('Sitemap-Index mit 3 Sitemaps');
    expect(res.checks.filter(c => c.cat === 'kw').length).toBe(7);
    expect(typeof res.score).toBe('number');
    expect(Object.keys(res.cats)).toEqual(['tech', 'content', 'kw', 'social']);
  });

  test('a robots.txt answered with an HTML page does not count; the sitemap is probed at /sitemap.xml', async () => {
    svc.table.set('https://a.example/', page('https://a.example/', HOME));
    svc.table.set('https://a.example/robots.txt', page('https://a.example/robots.txt', '<!doctype html><HTML><body>Sitemap: https://a.example/x.xml</body></HTML>'));
    svc.table.set('https://a.example/sitemap.xml', page('https://a.example/sitemap.xml', '<urlset><url><loc>https://a.example/</loc></url></urlset>'));
    const res = await analyze('https://a.example/');
    expect(sorted(svc.calls)).toEqual(['https://a.example/', 'https://a.example/robots.txt', 'https://a.example/sitemap.xml']);
    expect(res.d.robots).toEqual({ found: false, text: '', blockAll: false });
    expect(res.d.sitemap).toEqual({ found: true, url: 'https://a.example/sitemap.xml', count: 1 });
    expect(res.kw).toBe('');
    expect(res.checks.some(c => c.cat === 'kw')).toBe(false);
  });

  test.each<[string, object, object]>([
    ['robots.txt with status 404', { status: 404, body: 'User-agent: *\nDisallow: /' }, { found: false, blockAll: false }],
    ['robots.txt with status 203', { status: 203, body: 'User-agent: *\nDisallow: /' }, { found: false, blockAll: false }],
    ['robots.txt reported as not fetched', { ok: false, status: 200, body: 'User-agent: *\nDisallow: /' }, { found: false, blockAll: false }],
    ['robots.txt shutting out everything', { body: 'User-agent: *\nDisallow: /' }, { found: true, blockAll: true }],
  ])('%s', async (_, robots, expected) => {
    svc.table.set('https://b.example/', page('https://b.example/', HOME));
    svc.table.set('https://b.example/robots.txt', { ...page('https://b.example/robots.txt', ''), ...robots });
    const res = await analyze('b.example');
    expect(res.d.robots).toMatchObject(expected);
    expect(res.checks.find(c => c.id === 'robots')?.w).toBe((expected as { blockAll: boolean }).blockAll ? 10 : 3);
  });

  test.each<[string, object, boolean]>([
    ['urlset in any case', { body: '<?xml?><URLSET></URLSET>' }, true],
    ['status 200 but no sitemap markup', { body: '<html>Startseite</html>' }, false],
    ['status 301', { status: 301, body: '<urlset></urlset>' }, false],
  ])('sitemap: %s', async (_, sm, found) => {
    svc.table.set('https://c.example/', page('https://c.example/', HOME));
    svc.table.set('https://c.example/sitemap.xml', { ...page('https://c.example/sitemap.xml', ''), ...sm });
    const res = await analyze('c.example');
    expect(res.d.sitemap).toEqual({ found, url: 'https://c.example/sitemap.xml', count: 0 });
  });

  test('a page that redirects to another host is probed on that host; links are judged against it', async () => {
    svc.table.set('https://alt.example/', page('http://www.neu.example/start', '<a href="https://neu.example/x">x</a><a href="https://alt.example/">alt</a><img src="http://bild.example/a.jpg">', { redirects: 2 }));
    svc.table.set('https://alt.example/robots.txt', page('https://alt.example/robots.txt', 'User-agent: *\nDisallow: /'));
    svc.table.set('http://www.neu.example/sitemap.xml', page('http://www.neu.example/sitemap.xml', '<urlset><url><loc>http://www.neu.example/start</loc></url></urlset>'));
    const res = await analyze('alt.example');
    // The typed origin's files, asked for while the page loaded, are dropped once it redirects.
    expect(sorted(svc.calls)).toEqual(sorted(['https://alt.example/', 'https://alt.example/robots.txt', 'https://alt.example/sitemap.xml',
      'http://www.neu.example/robots.txt', 'http://www.neu.example/sitemap.xml']));
    expect(svc.calls.slice(-2).sort()).toEqual(['http://www.neu.example/robots.txt', 'http://www.neu.example/sitemap.xml']);
    expect(res.d.robots).toEqual({ found: false, text: '', blockAll: false });
    expect(res.d.sitemap).toEqual({ found: true, url: 'http://www.neu.example/sitemap.xml', count: 1 });
    expect(res.url).toBe('http://www.neu.example/start');
    expect(res.d).toMatchObject({ https: false, mixed: 0, redirects: 2, links: { internal: 1, external: 1 } });
    expect(res.checks.find(c => c.id === 'mixed')).toBeUndefined();
    expect(res.checks.find(c => c.id === 'redirects')?.status).toBe('warn');
  });

  // The service tells whether the typed address answered from the user's own network; the
  // run keeps that site in its scope: robots.txt and a sitemap of the same origin follow it.
  // Asked while the page loads, before its answer pins the site, the site's files go out as public
  // fetches (the service refuses them there); a site found in the user's network has them asked
  // again in its scope.
  const EARLY = ['https://i.example/robots.txt', 'https://i.example/sitemap.xml'];
  const AGAIN = ['https://i.example/robots.txt +user', 'https://i.example/sitemap.xml +user'];
  test.each<[string, boolean, string, string[]]>([
    ['in the user\'s network, sitemap on the same site', true, 'https://i.example/karte.xml',
      [...EARLY, 'https://i.example/karte.xml', ...AGAIN, 'https://i.example/karte.xml +user']],
    ['in the user\'s network, sitemap on another site', true, 'https://10.0.0.5/karte.xml',
      [...EARLY, 'https://10.0.0.5/karte.xml', ...AGAIN, 'https://10.0.0.5/karte.xml']],
    ['in the user\'s network, sitemap on another port', true, 'https://i.example:8443/karte.xml',
      [...EARLY, 'https://i.example:8443/karte.xml', ...AGAIN, 'https://i.example:8443/karte.xml']],
    ['public, sitemap on the same site', false, 'https://i.example/karte.xml', [...EARLY, 'https://i.example/karte.xml']],
  ])('a site %s: which fetches may reach the user\'s network', async (_, inside, sitemap, files) => {
    svc.table.set('https://i.example/', { ...page('https://i.example/', HOME), private: inside });
    svc.table.set('https://i.example/robots.txt', page('https://i.example/robots.txt', 'Sitemap: ' + sitemap));
    const res = await analyze('i.example');
    expect(asked()).toEqual(sorted(['https://i.example/ +user', ...files]));
    expect(res.d.sitemap.url).toBe(sitemap);
    expect(scopeOf('https://i.example/x')).toBe(inside ? 'private' : 'public');
  });

  test('a site found public stays public for the run, even when typed again', async () => {
    svc.table.set('https://p.example/', { ...page('https://p.example/', HOME), private: false });
    await analyze('p.example');
    const first = asked();
    await analyze('https://p.example/');
    const FILES = ['https://p.example/robots.txt', 'https://p.example/sitemap.xml'];
    expect(first).toEqual(sorted(['https://p.example/ +user', ...FILES]));
    expect(asked(first.length)).toEqual(sorted(['https://p.example/', ...FILES]));
  });

  test('a private address that redirects to the internet leaves only the public site pinned', async () => {
    svc.table.set('https://q.example/', { ...page('https://www.q-online.example/', HOME, { redirects: 1 }), private: false });
    await analyze('q.example');
    expect(scopeOf('https://www.q-online.example/')).toBe('public');
    expect(scopeOf('https://q.example/')).toBeUndefined();
  });

  test('a competitor from the search results is nobody\'s choice: none of its fetches may be private', async () => {
    svc.table.set('https://j.example/', page('https://j.example/', HOME));
    svc.table.set('https://j.example/robots.txt', page('https://j.example/robots.txt', 'Sitemap: https://j.example/k.xml'));
    const res = await analyze('j.example', 'x', { chosen: false });
    expect(asked()).toEqual(sorted(['https://j.example/', 'https://j.example/robots.txt', 'https://j.example/sitemap.xml', 'https://j.example/k.xml']));
    expect(res.d.sitemap.url).toBe('https://j.example/k.xml');
  });

  // The staging site the user typed earlier stays the user's; public content cannot borrow that.
  test.each<[string, () => Promise<unknown>]>([
    ['a public site\'s Sitemap line', () => analyze('oeffentlich.example')],
    ['a competitor from the search results', () => analyze('http://127.0.0.1:8080/preise', 'x', { chosen: false })],
  ])('after a staging site in the user\'s network, %s naming it is not fetched as the user\'s choice', async (_, then) => {
    svc.table.set('http://127.0.0.1:8080/', { ...page('http://127.0.0.1:8080/', HOME), private: true });
    await analyze('http://127.0.0.1:8080/');
    svc.table.set('https://oeffentlich.example/', { ...page('https://oeffentlich.example/', HOME), private: false });
    svc.table.set('https://oeffentlich.example/robots.txt', page('https://oeffentlich.example/robots.txt', 'Sitemap: http://127.0.0.1:8080/sitemap.xml'));
    svc.table.set('http://127.0.0.1:8080/preise', page('http://127.0.0.1:8080/preise', HOME));
    const before = svc.paths.length;
    await then();
    const staging = svc.paths.slice(before).filter(p => p.includes(encodeURIComponent('http://127.0.0.1:8080/')));
    expect(staging.length).toBeGreaterThan(0);
    expect(staging.filter(p => p.includes('src=user'))).toEqual([]);
  });

  test('an error status is analysed, not refused', async () => {
    svc.table.set('https://d.example/', page('https://d.example/', '<title>Nicht gefunden</title>', { status: 404 }));
    const res = await analyze('d.example');
    expect(res.checks[0]).toMatchObject({ id: 'status', status: 'bad', found: 'Antwort-Code 404' });
  });

  test('the robots.txt text is kept to 20000 characters and Sitemap lines beyond that are not read', async () => {
    svc.table.set('https://e.example/', page('https://e.example/', HOME));
    svc.table.set('https://e.example/robots.txt', page('https://e.example/robots.txt', '#'.repeat(19990) + '\nSitemap: https://e.example/spaet.xml'));
    const res = await analyze('e.example');
    expect(res.d.robots.text.length).toBe(20000);
    expect(res.d.sitemap.url).toBe('https://e.example/sitemap.xml');
  });

  test.each([
    ['cut at the size limit', true, 'über 8 MB (abgeschnitten)'],
    ['whole', false, '8.192 KB HTML'],
  ])('a page %s: the size check says so', async (_, truncated, found) => {
    svc.table.set('https://big.example/', { ...page('https://big.example/', HOME), size: 8 * 1024 * 1024, truncated });
    const res = await analyze('big.example');
    expect(res.checks.find(c => c.id === 'size')?.found).toBe(found);
  });

  describe('https first, then http once when no TLS connection can be made at all', () => {
    const NO_TLS = { ok: false, error: 'Keine Verbindung zur Seite möglich.', reason: 'notls' };
    const CERT = { ok: false, error: 'Die sichere Verbindung (HTTPS) zur Seite ist fehlgeschlagen.' };
    const H = 'https://p.example:8930';
    const P = 'http://p.example:8930';
    // The typed origin's site files go out while the page loads; they are used only where it answered.
    const FILES = (o: string) => [o + '/robots.txt', o + '/sitemap.xml'];
    test.each<[string, string, object, object, string | null, string[], string[]]>([
      ['typed without a scheme, nothing on https: http', 'p.example:8930', NO_TLS, {}, P + '/', [H + '/', P + '/'], [...FILES(H), ...FILES(P)]],
      ['typed with https: no second try', 'https://p.example:8930', NO_TLS, {}, null, [H + '/'], FILES(H)],
      ['typed with http: asked as typed', 'http://p.example:8930', NO_TLS, {}, P + '/', [P + '/'], FILES(P)],
      ['a certificate error stays an error', 'p.example:8930', CERT, {}, null, [H + '/'], FILES(H)],
      ['http does not answer either: the https error', 'p.example:8930', NO_TLS, { ok: false, error: 'x' }, null, [H + '/', P + '/'], FILES(H)],
    ])('%s', async (_, typed, onHttps, onHttp, url, pages, files) => {
      svc.table.set('https://p.example:8930/', onHttps as never);
      svc.table.set('http://p.example:8930/', 'ok' in onHttp ? (onHttp as never) : page('http://p.example:8930/', HOME));
      const run = analyze(typed);
      if (url === null) {
        await expect(run).rejects.toThrow((onHttps as { error: string }).error);
      } else {
        const res = await run;
        expect(res.url).toBe(url);
        const https = res.checks.find(c => c.id === 'https')!;
        expect([https.status, https.found]).toEqual(['bad', typed.startsWith('http') ? 'Nur HTTP – unsicher' : 'Nur über http erreichbar']);
      }
      expect(svc.calls.filter(c => !/\/(robots\.txt|sitemap\.xml)$/.test(c))).toEqual(pages);
      expect(sorted(svc.calls)).toEqual(sorted([...pages, ...files]));
    });
  });

  test('a staging server typed as localhost with its port: tried on https, then http, every fetch as the user\'s choice', async () => {
    svc.table.set('https://localhost:3000/', { ok: false, error: 'Keine Verbindung zur Seite möglich.', reason: 'notls' });
    svc.table.set('http://localhost:3000/', { ...page('http://localhost:3000/', HOME), private: true });
    const res = await analyze('localhost:3000');
    expect(res.url).toBe('http://localhost:3000/');
    // The https origin's files, asked before anything was known of it, are public fetches and dropped.
    expect(asked()).toEqual(sorted(['https://localhost:3000/ +user', 'http://localhost:3000/ +user', 'http://localhost:3000/robots.txt +user',
      'http://localhost:3000/sitemap.xml +user', 'https://localhost:3000/robots.txt', 'https://localhost:3000/sitemap.xml']));
    expect(scopeOf('http://localhost:3000/x')).toBe('private');
  });

  test('a FetchResult with absent or odd fields is analysed without throwing', async () => {
    svc.table.set('https://f.example/', { ok: true } as never);
    svc.table.set('https://g.example/', { ok: true, status: '200', url: 'javascript:alert(1)', body: 42, headers: null, ms: 'schnell' } as never);
    const f = await analyze('f.example');
    expect(f.d).toMatchObject({ status: 0, ms: 0, size: 0, redirects: 0, url: 'https://f.example/', title: null, words: 0, xRobots: '' });
    const g = await analyze('g.example');
    expect(g.url).toBe('https://g.example/');
    expect(g.d).toMatchObject({ status: 0, ms: 0, size: 0 });
  });

  test.each<[string, string, object | null, string]>([
    ['an unusable address', 'intranet', null, 'Bitte eine gültige Adresse eingeben, z. B. https://www.beispiel.de'],
    ['a page the service could not reach, with its text', 'h.example', { ok: false, error: 'Zeitüberschreitung beim Laden der Seite.' }, 'Zeitüberschreitung beim Laden der Seite.'],
    ['a page the service could not reach, without text', 'h.example', { ok: false }, 'Die Seite ist nicht erreichbar.'],
    ['a reply that is no JSON', 'h.example', { raw: 'Bad Gateway', status: 502 }, 'Keine Verbindung. Bitte Internet prüfen.'],
  ])('fails on %s', async (_, input, answer, message) => {
    if (answer) svc.table.set('https://h.example/', answer as never);
    await expect(analyze(input, 'x')).rejects.toThrow(new Error(message));
    if (!answer) expect(svc.calls).toEqual([]);
  });

  test('fails with the offline message when the service is down', async () => {
    setApiOrigin('http://127.0.0.1:9');
    await expect(analyze('example.de')).rejects.toThrow('Keine Verbindung. Bitte Internet prüfen.');
  });
});

// The network as a hook that answers only when the test says so: the order in which requests go
// out and answers come in is read off its log, not off the clock.
describe('analyze: the site files while the page loads, and a cancelled run', () => {
  const HOME = '<html lang="de"><head><title>Malerbetrieb Schneider</title></head><body><h1>Maler</h1></body></html>';
  let log: string[];
  let waiting: Map<string, (r: FetchResult) => void>;
  /** Whether an ended request stops waiting, as fetch and the desktop's bridge do; a slower transport answers anyway. */
  let heedsAbort = true;

  beforeEach(() => {
    setApiOrigin('http://127.0.0.1:9');
    resetScopes();
    log = [];
    waiting = new Map();
    heedsAbort = true;
    vi.stubGlobal('fetch', (input: string, init?: RequestInit) => {
      const u = new URL(String(input)).searchParams.get('u')!;
      log.push('ask ' + u);
      return new Promise<Response>((resolve, reject) => {
        waiting.set(u, r => {
          log.push('answer ' + u);
          resolve(new Response(JSON.stringify(r)));
        });
        if (heedsAbort) init?.signal?.addEventListener('abort', () => reject(new DOMException('ended', 'AbortError')));
      });
    });
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    setApiOrigin(null);
  });

  const until = (u: string) => vi.waitFor(() => expect(waiting.has(u), `${u} not asked; asked: ${log.join(', ')}`).toBe(true));
  const answer = (u: string, r: FetchResult) => waiting.get(u)!(r);

  test('robots.txt and the usual sitemap are asked for before the page answers, and used', async () => {
    const run = analyze('schneider.example');
    await until('https://schneider.example/robots.txt');
    await until('https://schneider.example/sitemap.xml');
    expect(log.filter(l => l.startsWith('answer'))).toEqual([]);
    answer('https://schneider.example/robots.txt', page('https://schneider.example/robots.txt', 'User-agent: *\nDisallow: /'));
    answer('https://schneider.example/sitemap.xml', page('https://schneider.example/sitemap.xml', '<urlset><url><loc>https://schneider.example/</loc></url></urlset>'));
    answer('https://schneider.example/', page('https://schneider.example/', HOME));
    const res = await run;
    expect(log).toEqual([
      'ask https://schneider.example/robots.txt', 'ask https://schneider.example/sitemap.xml', 'ask https://schneider.example/',
      'answer https://schneider.example/robots.txt', 'answer https://schneider.example/sitemap.xml', 'answer https://schneider.example/',
    ]);
    expect(res.d.robots).toMatchObject({ found: true, blockAll: true });
    expect(res.d.sitemap).toEqual({ found: true, url: 'https://schneider.example/sitemap.xml', count: 1 });
  });

  test('a Sitemap line naming another address is asked for once robots.txt answers, still while the page loads', async () => {
    const run = analyze('schneider.example');
    await until('https://schneider.example/robots.txt');
    answer('https://schneider.example/robots.txt', page('https://schneider.example/robots.txt', 'Sitemap: https://schneider.example/karte.xml'));
    await until('https://schneider.example/karte.xml');
    expect(log).not.toContain('answer https://schneider.example/');
    answer('https://schneider.example/karte.xml', page('https://schneider.example/karte.xml', '<urlset><loc>a</loc><loc>b</loc></urlset>'));
    answer('https://schneider.example/sitemap.xml', page('https://schneider.example/sitemap.xml', '<urlset><loc>x</loc></urlset>'));
    answer('https://schneider.example/', page('https://schneider.example/', HOME));
    const res = await run;
    expect(res.d.sitemap).toEqual({ found: true, url: 'https://schneider.example/karte.xml', count: 2 });
  });

  test.each<[string, string[], boolean]>([
    ['while the page loads', [], true],
    ['after the page, while a named sitemap loads', ['page', 'robots'], true],
    ['while the page loads, on a transport that answers anyway', [], false],
    ['after the page, on a transport that answers anyway', ['page', 'robots'], false],
  ])('cancelled %s: the run ends with nothing, and late answers change nothing', async (_, before, heeds) => {
    heedsAbort = heeds;
    const ctl = new AbortController();
    const run = analyze('schneider.example', '', { signal: ctl.signal });
    const outcome = run.then(() => 'result', (e: Error) => e.name);
    await until('https://schneider.example/');
    await until('https://schneider.example/robots.txt');
    // The page answers from the user's network: a run that lived on would pin the site there.
    const PAGE = { ...page('https://schneider.example/', HOME), private: true };
    const ROBOTS = page('https://schneider.example/robots.txt', 'Sitemap: https://schneider.example/karte.xml');
    if (before.includes('page')) answer('https://schneider.example/', PAGE);
    if (before.includes('robots')) {
      answer('https://schneider.example/robots.txt', ROBOTS);
      await until('https://schneider.example/karte.xml');
    }
    const asked = log.filter(l => l.startsWith('ask')).length;
    ctl.abort();
    if (heeds) expect(await outcome).toBe('AbortError');

    for (const [u, reply] of [...waiting]) reply(u === 'https://schneider.example/' ? PAGE : u.endsWith('robots.txt') ? ROBOTS : page(u, '<urlset></urlset>'));
    expect(await outcome).toBe('AbortError');
    await new Promise(r => setTimeout(r, 0));
    expect(log.filter(l => l.startsWith('ask'))).toHaveLength(asked);
    expect(scopeOf('https://schneider.example/')).toBe(before.includes('page') ? 'private' : undefined);
  });
});
