import './dom';
import { afterAll, beforeAll, beforeEach, describe, expect, test } from 'vitest';
import { resetScopes, scopeOf, setApiOrigin } from '../../../web/frame/net';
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
  });
  afterAll(async () => {
    setApiOrigin(null);
    await svc.close();
  });

  test('page, robots.txt and sitemap in that order; sitemap from the first Sitemap line; result assembled', async () => {
    svc.table.set('https://holzwerk.example/', page('https://holzwerk.example/', HOME, { ms: 640, size: 0, redirects: 1, headers: { 'x-robots-tag': 'noarchive' } }));
    svc.table.set('https://holzwerk.example/robots.txt', page('https://holzwerk.example/robots.txt',
      'User-agent: *\nDisallow: /admin/\n  SITEMAP:\thttps://cdn.holzwerk.example/maps/index.xml trailing\nSitemap: https://holzwerk.example/zweite.xml\n'));
    svc.table.set('https://cdn.holzwerk.example/maps/index.xml', page('https://cdn.holzwerk.example/maps/index.xml',
      '<?xml version="1.0"?><SitemapIndex><sitemap><loc>a</loc></sitemap><sitemap><LOC>b</LOC></sitemap><sitemap><loc>c</loc></sitemap></SitemapIndex>'));
    const before = Date.now();
    const res = await analyze('  holzwerk.example ', '  Tischlerei\u00a0 Bielefeld ');
    expect(svc.calls).toEqual(['https://holzwerk.example/', 'https://holzwerk.example/robots.txt', 'https://cdn.holzwerk.example/maps/index.xml']);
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
    expect(svc.calls.at(-1)).toBe('https://a.example/sitemap.xml');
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
    const res = await analyze('alt.example');
    expect(svc.calls).toEqual(['https://alt.example/', 'http://www.neu.example/robots.txt', 'http://www.neu.example/sitemap.xml']);
    expect(res.url).toBe('http://www.neu.example/start');
    expect(res.d).toMatchObject({ https: false, mixed: 0, redirects: 2, links: { internal: 1, external: 1 } });
    expect(res.checks.find(c => c.id === 'mixed')).toBeUndefined();
    expect(res.checks.find(c => c.id === 'redirects')?.status).toBe('warn');
  });

  // The service tells whether the typed address answered from the user's own network; the
  // run keeps that site in its scope: robots.txt and a sitemap of the same origin follow it.
  test.each<[string, boolean, string, boolean[]]>([
    ['in the user\'s network, sitemap on the same site', true, 'https://i.example/karte.xml', [true, true, true]],
    ['in the user\'s network, sitemap on another site', true, 'https://10.0.0.5/karte.xml', [true, true, false]],
    ['in the user\'s network, sitemap on another port', true, 'https://i.example:8443/karte.xml', [true, true, false]],
    ['public, sitemap on the same site', false, 'https://i.example/karte.xml', [true, false, false]],
  ])('a site %s: which fetches may reach the user\'s network', async (_, inside, sitemap, asUser) => {
    svc.table.set('https://i.example/', { ...page('https://i.example/', HOME), private: inside });
    svc.table.set('https://i.example/robots.txt', page('https://i.example/robots.txt', 'Sitemap: ' + sitemap));
    await analyze('i.example');
    expect(svc.calls).toEqual(['https://i.example/', 'https://i.example/robots.txt', sitemap]);
    expect(svc.paths.slice(-3).map(p => p.endsWith('&src=user'))).toEqual(asUser);
    expect(scopeOf('https://i.example/x')).toBe(inside ? 'private' : 'public');
  });

  test('a site found public stays public for the run, even when typed again', async () => {
    svc.table.set('https://p.example/', { ...page('https://p.example/', HOME), private: false });
    await analyze('p.example');
    await analyze('https://p.example/');
    expect(svc.paths.filter(p => p.includes(encodeURIComponent('https://p.example/'))).map(p => p.endsWith('&src=user')))
      .toEqual([true, false, false, false, false, false]);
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
    await analyze('j.example', 'x', { chosen: false });
    expect(svc.calls).toEqual(['https://j.example/', 'https://j.example/robots.txt', 'https://j.example/k.xml']);
    expect(svc.paths.slice(-3).some(p => p.includes('src=user'))).toBe(false);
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
    test.each<[string, string, object, object, string | null, string[]]>([
      ['typed without a scheme, nothing on https: http', 'p.example:8930', NO_TLS, {}, 'http://p.example:8930/',
        ['https://p.example:8930/', 'http://p.example:8930/', 'http://p.example:8930/robots.txt', 'http://p.example:8930/sitemap.xml']],
      ['typed with https: no second try', 'https://p.example:8930', NO_TLS, {}, null, ['https://p.example:8930/']],
      ['typed with http: asked as typed', 'http://p.example:8930', NO_TLS, {}, 'http://p.example:8930/',
        ['http://p.example:8930/', 'http://p.example:8930/robots.txt', 'http://p.example:8930/sitemap.xml']],
      ['a certificate error stays an error', 'p.example:8930', CERT, {}, null, ['https://p.example:8930/']],
      ['http does not answer either: the https error', 'p.example:8930', NO_TLS, { ok: false, error: 'x' }, null,
        ['https://p.example:8930/', 'http://p.example:8930/']],
    ])('%s', async (_, typed, onHttps, onHttp, url, calls) => {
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
      expect(svc.calls).toEqual(calls);
    });
  });

  test('a staging server typed as localhost with its port: tried on https, then http, every fetch as the user\'s choice', async () => {
    svc.table.set('https://localhost:3000/', { ok: false, error: 'Keine Verbindung zur Seite möglich.', reason: 'notls' });
    svc.table.set('http://localhost:3000/', { ...page('http://localhost:3000/', HOME), private: true });
    const res = await analyze('localhost:3000');
    expect(res.url).toBe('http://localhost:3000/');
    expect(svc.calls).toEqual(['https://localhost:3000/', 'http://localhost:3000/', 'http://localhost:3000/robots.txt', 'http://localhost:3000/sitemap.xml']);
    expect(svc.paths.slice(-4).map(p => p.endsWith('&src=user'))).toEqual([true, true, true, true]);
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
