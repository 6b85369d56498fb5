import '../dom';
import { describe, expect, test } from 'vitest';
import { clampLimit, crawlSite, type CrawlHooks, type FetchHow } from '../../../../web/analysis/site/crawl';
import type { FetchResult } from '../../../../web/frame/fetch-result';
import { fakeSite, html, ORIGIN, startRes, urlset } from './fake-site';

const paths = (asked: string[]) => asked.map(u => u.slice(ORIGIN.length)).sort();

describe('crawlSite', () => {
  test('a sitemap index pointing to two sitemaps: both read, every page fetched once', async () => {
    const site = fakeSite({
      '/sitemap.xml': { type: 'application/xml', body: `<sitemapindex><sitemap><loc>${ORIGIN}/s1.xml</loc></sitemap><sitemap><loc>${ORIGIN}/s2.xml</loc></sitemap></sitemapindex>` },
      '/s1.xml': { type: 'application/xml', body: urlset(['/', '/a']) },
      '/s2.xml': { type: 'application/xml', body: urlset(['/b']) },
      '/': { body: html('Start', ['/a', '/b']) },
      '/a': { body: html('A', ['/']) },
      '/b': { body: html('B', ['/']) },
    });
    const a = await crawlSite(startRes(), 200, { fetch: site.fetch });
    expect(a.sitemap.map(u => u.slice(ORIGIN.length)).sort()).toEqual(['/', '/a', '/b']);
    expect(paths(site.asked)).toEqual(['/', '/a', '/b', '/s1.xml', '/s2.xml', '/sitemap.xml']);
    expect(a.pages.map(p => p.url.slice(ORIGIN.length))).toEqual(['/', '/a', '/b']);
    expect(a.complete).toBe(true);
  });

  test('link cycles and differently written links to one page: each page fetched once', async () => {
    const site = fakeSite({
      '/': { body: html('Start', ['a', './a#oben', '/a?utm_source=x', `${ORIGIN}/c`]) },
      '/a': { body: html('A', ['/b', '/']) },
      '/b': { body: html('B', ['/a', '/', '/b']) },
      '/c': { to: `${ORIGIN}/a` },
    });
    const a = await crawlSite(startRes('', null), 200, { fetch: site.fetch });
    expect(paths(site.asked)).toEqual(['/', '/a', '/b', '/c']);
    expect(a.pages).toHaveLength(3);
    expect(a.redirects).toEqual([{ from: `${ORIGIN}/c`, to: `${ORIGIN}/a`, hops: 1 }]);
    expect(a.pages.find(p => p.url.endsWith('/b'))?.depth).toBe(2);
  });

  test.each([[1000, 1100, false], [10, 9, true], [10, 10, false]])('limit %i with %i pages beside home', async (limit, extra, complete) => {
    const all = Array.from({ length: extra }, (_, i) => `/p${i}`);
    // Plain-text pages: the limit is the point here, not jsdom's parse time.
    const site = fakeSite({ '/': { body: html('Start', all) }, ...Object.fromEntries(all.map(p => [p, { type: 'text/plain', body: p }])) });
    const a = await crawlSite(startRes('', null), limit, { fetch: site.fetch });
    expect(site.asked).toHaveLength(Math.min(limit, extra + 1));
    expect(a.requests).toBe(Math.min(limit, extra + 1));
    expect(a.complete).toBe(complete);
    expect(a.notes.some(n => n.startsWith(`Grenze von ${limit === 1000 ? '1.000' : limit} Seiten erreicht`))).toBe(!complete);
  }, 20_000);

  test('notes count one in the singular', async () => {
    const all = Array.from({ length: 10 }, (_, i) => `/p${i}`);
    const sitemap = urlset(all).replace('</urlset>', '<url><loc>https://andere-domain.de/x</loc></url></urlset>');
    const site = fakeSite({ '/sitemap.xml': { body: sitemap }, '/': { body: html('Start') }, ...Object.fromEntries(all.map(p => [p, { type: 'text/plain', body: p }])) });
    const a = await crawlSite(startRes(), 10, { fetch: site.fetch });
    expect(a.notes).toEqual([
      'Grenze von 10 Seiten erreicht – 1 weitere Adresse nicht geprüft (Grenze in den Einstellungen).',
      '1 Eintrag der Sitemap liegt auf einer anderen Domain – nicht geprüft.',
    ]);
  });

  test('never more than four requests at once', async () => {
    const all = Array.from({ length: 30 }, (_, i) => `/p${i}`);
    const site = fakeSite({ '/': { body: html('Start', all) }, ...Object.fromEntries(all.map(p => [p, { body: html(p) }])) }, { delay: 5 });
    await crawlSite(startRes('', null), 200, { fetch: site.fetch });
    expect(site.peak()).toBe(4);
  });

  test('the start page is asked for while the sitemap is read, within four at once; sitemap pages still come before its links', async () => {
    const kids = [1, 2, 3, 4, 5];
    const links = kids.map(i => `/l${i}`);
    const site = fakeSite({
      '/sitemap.xml': { type: 'application/xml', body: `<sitemapindex>${kids.map(i => `<sitemap><loc>${ORIGIN}/s${i}.xml</loc></sitemap>`).join('')}</sitemapindex>` },
      ...Object.fromEntries(kids.map(i => [`/s${i}.xml`, { type: 'application/xml', body: urlset([`/p${i}`]) }])),
      '/': { body: html('Start', links) },
      ...Object.fromEntries([...kids.map(i => `/p${i}`), ...links].map(p => [p, { body: html(p) }])),
    }, { delay: 5 });
    const a = await crawlSite(startRes(), 200, { fetch: site.fetch });
    const order = site.asked.map(u => u.slice(ORIGIN.length));
    expect(order.slice(0, 2).sort()).toEqual(['/', '/sitemap.xml']);
    expect(order.filter(p => p === '/')).toHaveLength(1);
    expect(site.peak()).toBeLessThanOrEqual(4);
    const lastSitemapPage = Math.max(...kids.map(i => order.indexOf(`/p${i}`)));
    expect(lastSitemapPage).toBeLessThan(Math.min(...links.map(l => order.indexOf(l))));
    expect(a.pages).toHaveLength(11);
    expect(a.requests).toBe(11);
  });

  test('a slow start page holds one of the four slots: child sitemaps and pages use only the other three', async () => {
    const kids = [1, 2, 3, 4, 5, 6];
    const listed = kids.flatMap(i => [`/p${i}a`, `/p${i}b`]);
    const site = fakeSite({
      '/sitemap.xml': { type: 'application/xml', body: `<sitemapindex>${kids.map(i => `<sitemap><loc>${ORIGIN}/s${i}.xml</loc></sitemap>`).join('')}</sitemapindex>` },
      ...Object.fromEntries(kids.map(i => [`/s${i}.xml`, { type: 'application/xml', body: urlset([`/p${i}a`, `/p${i}b`]) }])),
      '/': { body: html('Start'), delay: 150 },
      ...Object.fromEntries(listed.map(p => [p, { body: html(p) }])),
    }, { delay: 5 });
    await crawlSite(startRes(), 200, { fetch: site.fetch });
    expect(site.peak()).toBe(4);
  });

  test('another port on the same host is another server: its links are not crawled', async () => {
    const other = ORIGIN + ':8443';
    const site = fakeSite({ '/': { body: html('Start', ['/a', `${other}/b`, `${ORIGIN}:443/a`]) }, '/a': { body: html('A') } });
    const a = await crawlSite(startRes('', null), 200, { fetch: site.fetch });
    expect(site.asked.map(u => u.slice(ORIGIN.length)).sort()).toEqual(['/', '/a']);
    expect(a.pages.map(p => p.url)).toEqual([ORIGIN + '/', ORIGIN + '/a']);
  });

  test('cancel: no request starts after the abort, and the crawl ends with what it has', async () => {
    const all = Array.from({ length: 50 }, (_, i) => `/p${i}`);
    const site = fakeSite({ '/': { body: html('Start', all) }, ...Object.fromEntries(all.map(p => [p, { body: html(p) }])) }, { delay: 5 });
    const ctl = new AbortController();
    let askedAtAbort = -1;
    // Progress is reported at most every 100 ms, too seldom to cancel by; the twelfth request cancels.
    const a = await crawlSite(startRes('', null), 200, {
      fetch: url => {
        const r = site.fetch(url);
        if (site.asked.length === 12) { askedAtAbort = 12; ctl.abort(); }
        return r;
      },
      signal: ctl.signal,
    });
    await new Promise(r => setTimeout(r, 50));
    expect(site.asked.length).toBe(askedAtAbort);
    expect(a.cancelled).toBe(true);
    expect(a.complete).toBe(false);
    expect(a.pages.length).toBeLessThan(20);
    expect(a.notes[0]).toBe(`Abgebrochen – ${a.pages.length} Seiten geprüft.`);
  });

  // The site holds the answers of the addresses `hold` names until the test lets them go.
  function holding(site: ReturnType<typeof fakeSite>, hold: (url: string) => boolean) {
    const held: (() => void)[] = [];
    return {
      held,
      release: () => held.splice(0).forEach(go => go()),
      fetch: (url: string, how?: FetchHow): Promise<FetchResult> => {
        const answer = site.fetch(url, how);
        return hold(url) ? new Promise(resolve => held.push(() => resolve(answer))) : answer;
      },
    };
  }

  test('a cancelled crawl: answers that come in later change nothing in the returned audit and report no progress', async () => {
    const imgs = ['/x1.jpg', '/x2.jpg', '/x3.jpg'];
    const site = fakeSite({ '/': { body: html('Start', [], imgs.map(i => `<img src="${i}">`).join('')) } });
    const ctl = new AbortController();
    const late = holding(site, url => url.endsWith('.jpg'));
    let reports = 0;
    const a = await crawlSite(startRes('', null), 200, {
      fetch: (url, how) => {
        const r = late.fetch(url, how);
        if (late.held.length === imgs.length) ctl.abort();
        return r;
      },
      progress: () => reports++,
      signal: ctl.signal,
    });
    const seen = { audit: JSON.stringify(a), reports };
    expect(a.files).toEqual({ checked: 0, unchecked: 3, blocked: 0, broken: [] });
    late.release();
    // Long enough for a throttled progress report to come due.
    await new Promise(r => setTimeout(r, 150));
    expect(a.files!.broken).toEqual([]);
    expect({ audit: JSON.stringify(a), reports }).toEqual(seen);
  });

  test('a crawl cancelled while its last pages are in flight: those pages count as not checked, and no finding is good', async () => {
    const site = fakeSite({
      '/sitemap.xml': { body: urlset(['/', '/a', '/b']) },
      '/': { body: html('Start', ['/a', '/b'], '<meta name="description" content="Start">') },
      '/a': { body: html('A', ['/']) },
      '/b': { body: html('B', ['/']) },
    });
    const ctl = new AbortController();
    const late = holding(site, url => /\/[ab]$/.test(url));
    const a = await crawlSite(startRes(), 200, {
      fetch: (url, how) => {
        const r = late.fetch(url, how);
        if (late.held.length === 2) ctl.abort();
        return r;
      },
      signal: ctl.signal,
    });
    late.release();
    expect(a.pages.map(p => p.url)).toEqual([ORIGIN + '/']);
    expect(a.findings.filter(f => f.status === 'ok').map(f => f.id)).toEqual([]);
    expect([a.cancelled, a.unchecked]).toEqual([true, 2]);
    expect(a.findings.find(f => f.id === 'dupTitle')!.found).toBe('Auf der einen geprüften Seite keine gefunden – 2 Adressen nicht geprüft');
  });

  test('robots.txt: blocked addresses are not fetched', async () => {
    const site = fakeSite({
      '/sitemap.xml': { body: urlset(['/', '/intern/x', '/intern/frei']) },
      '/': { body: html('Start', ['/intern/y']) },
      '/intern/frei': { body: html('Frei') },
    });
    const a = await crawlSite(startRes('User-agent: *\nDisallow: /intern/\nAllow: /intern/frei'), 200, { fetch: site.fetch });
    expect(paths(site.asked)).toEqual(['/', '/intern/frei', '/sitemap.xml']);
    expect(a.blocked.map(u => u.slice(ORIGIN.length)).sort()).toEqual(['/intern/x', '/intern/y']);
  });

  test('robots.txt shutting out the whole site: with a sitemap, not even the start page is asked for', async () => {
    const site = fakeSite({ '/sitemap.xml': { body: urlset(['/', '/a']) }, '/': { body: html('Start', ['/a']) }, '/a': { body: html('A') } });
    const a = await crawlSite(startRes('User-agent: *\nDisallow: /'), 200, { fetch: site.fetch });
    expect(paths(site.asked)).toEqual(['/sitemap.xml']);
    expect(a.blocked.map(u => u.slice(ORIGIN.length)).sort()).toEqual(['/', '/a']);
    expect(a.pages).toEqual([]);
  });

  // Hop by hop the crawl sees the redirect; a service that follows redirects itself reports only where it ended.
  test.each<[string, (site: ReturnType<typeof fakeSite>) => CrawlHooks['fetch']]>([
    ['followed hop by hop', site => site.fetch],
    ['followed by the service', site => url => site.fetch(url)],
  ])('a redirect to another site, %s, is not followed into that site', async (_, road) => {
    const site = fakeSite({ '/': { body: html('Start', ['/umzug']) }, '/umzug': { to: 'https://anderswo.de/neu' } });
    const a = await crawlSite(startRes('', null), 200, { fetch: road(site) });
    expect(site.asked.filter(u => !u.startsWith(ORIGIN))).toEqual([]);
    expect(a.pages.map(p => p.url)).toEqual([ORIGIN + '/']);
    expect(a.redirects).toEqual([{ from: ORIGIN + '/umzug', to: 'https://anderswo.de/neu', hops: 1 }]);
  });

  test('bad input: an HTML sitemap, a PDF, an offsite sitemap entry, a page the service could not fetch', async () => {
    const site = fakeSite({
      '/sitemap.xml': { body: '<!doctype html><html><body>Seite nicht gefunden</body></html>' },
      '/': { body: html('Start', ['/preise.pdf', '/weg', 'https://anderswo.de/x']) },
      '/preise.pdf': { type: 'application/pdf', body: '%PDF-1.4 …' },
    });
    const fetch = async (url: string) => (url.endsWith('/weg') ? { ok: false, error: 'Keine Verbindung zur Seite möglich.' } : site.fetch(url));
    const a = await crawlSite(startRes(), 200, { fetch });
    expect(a.notes).toContain(`Die Sitemap ${ORIGIN}/sitemap.xml ist eine HTML-Seite, keine XML-Sitemap – übersprungen.`);
    const pdf = a.pages.find(p => p.url.endsWith('.pdf'))!;
    expect(pdf).toMatchObject({ checked: false, score: null, note: 'Keine HTML-Seite (application/pdf) – nicht bewertet.' });
    expect(a.pages.find(p => p.url.endsWith('/weg'))).toMatchObject({ status: 0, note: 'Keine Verbindung zur Seite möglich.' });
    expect(site.asked.some(u => u.includes('anderswo'))).toBe(false);
  });

  test('a sitemap of 50 000 entries and a page cut at the service\'s size limit: bounded, with notes', async () => {
    const many = Array.from({ length: 50_000 }, (_, i) => `/s${i}`);
    const site = fakeSite({ '/sitemap.xml': { body: urlset(many) }, '/': { body: html('Start') }, '/s0': { body: html('Groß') } });
    const fetch = async (url: string) => {
      const r = await site.fetch(url);
      return url.endsWith('/s0') ? { ...r, truncated: true } : r;
    };
    const a = await crawlSite(startRes(), 10, { fetch });
    expect(site.asked).toHaveLength(11); // the sitemap and ten pages
    expect(a.sitemap).toHaveLength(50_000);
    expect(a.notes[0]).toBe('Grenze von 10 Seiten erreicht – 49.991 weitere Adressen nicht geprüft (Grenze in den Einstellungen).');
    expect(a.pages.find(p => p.url.endsWith('/s0'))!.note).toBe('Seite über 8 MB – nur der Anfang geprüft.');
  });

  test.each<[unknown, number]>([[5, 10], [10, 10], [1000, 1000], [5000, 5000], [20_000, 10_000], ['250', 250], ['', 200], [null, 200], ['x', 200], [99.6, 100]])(
    'clampLimit(%j) = %i', (v, n) => expect(clampLimit(v)).toBe(n));
});

describe('crawlSite: every address once', () => {
  const path = (line: string) => line.replace(ORIGIN, '');

  test('the analysis\'s page and sitemap are used again; a redirect target also linked directly is asked for once', async () => {
    const pages = {
      '/sitemap.xml': { type: 'application/xml', body: urlset(['/', '/a', '/alt']) },
      '/': { body: html('Start', ['/a', '/alt', '/ziel']) },
      '/a': { body: html('A', ['/ziel', '/']) },
      '/alt': { to: '/ziel' },
      '/ziel': { body: html('Ziel', ['/']) },
    };
    // What the analysis fetched before the audit, from the same site.
    const before = fakeSite(pages);
    const reuse = new Map([[`${ORIGIN}/`, await before.fetch(`${ORIGIN}/`)], [`${ORIGIN}/sitemap.xml`, await before.fetch(`${ORIGIN}/sitemap.xml`)]]);
    const site = fakeSite(pages);
    const a = await crawlSite(startRes(), 200, { fetch: site.fetch, reuse });
    expect(site.log.map(path).sort()).toEqual(['/a', '/alt', '/ziel']);
    expect(a.redirects).toEqual([{ from: `${ORIGIN}/alt`, to: `${ORIGIN}/ziel`, hops: 1 }]);
    expect(a.pages.map(p => path(p.url))).toEqual(['/', '/a', '/ziel']);
    expect(a.pages.find(p => p.url === `${ORIGIN}/`)?.title).toBe('Start');
  });

  test('a chain is followed hop by hop and counted to its end; a loop is a page that never answers', async () => {
    const site = fakeSite({
      '/': { body: html('Start', ['/alt', '/kreis']) },
      '/alt': { to: '/zwischen' },
      '/zwischen': { to: '/ziel' },
      '/ziel': { body: html('Ziel') },
      '/kreis': { to: '/kreis2' },
      '/kreis2': { to: '/kreis' },
    });
    const a = await crawlSite(startRes('', null), 200, { fetch: site.fetch });
    expect(site.log.map(path).sort()).toEqual(['/', '/alt', '/kreis', '/kreis2', '/ziel', '/zwischen']);
    expect(a.redirects).toEqual([
      { from: `${ORIGIN}/alt`, to: `${ORIGIN}/ziel`, hops: 2 },
      { from: `${ORIGIN}/zwischen`, to: `${ORIGIN}/ziel`, hops: 1 },
    ]);
    expect(a.pages.filter(p => p.note.includes('im Kreis')).map(p => path(p.url))).toEqual(['/kreis', '/kreis2']);
    expect(a.findings.find(f => f.id === 'broken')?.items.map(i => path(i.url))).toEqual(['/kreis']);
  });

  test('a redirect to an address robots.txt shuts out: not fetched, and the link shown as a redirect', async () => {
    const site = fakeSite({
      '/': { body: html('Start', ['/alt']) },
      '/alt': { to: '/intern/plan' },
      '/intern/plan': { body: html('Plan') },
    });
    const a = await crawlSite(startRes('User-agent: *\nDisallow: /intern/', null), 200, { fetch: site.fetch });
    expect(site.log.map(path).sort()).toEqual(['/', '/alt']);
    expect(a.blocked).toEqual([`${ORIGIN}/intern/plan`]);
    const f = a.findings.find(x => x.id === 'redirects')!;
    expect(f.status).toBe('warn');
    expect(f.items).toEqual([{ url: `${ORIGIN}/alt`, detail: `leitet weiter auf ${ORIGIN}/intern/plan`, refs: [`${ORIGIN}/`] }]);
  });
});

describe('crawlSite: images, scripts and style sheets', () => {
  const files = {
    '/': { body: html('Start', ['/a', '/b'], '<link rel="stylesheet" href="/s.css"><script src="/app.js"></script>') },
    '/a': { body: html('A', ['/'], '<img src="/bild.jpg" srcset="/bild-2x.jpg 2x, /fehlt.jpg 3x"><script src="/app.js"></script><script src="/intern/t.js"></script>') },
    '/b': { body: html('B', ['/'], '<link rel="stylesheet" href="/s.css"><script src="https://cdn.example/x.js"></script><img src="/fehlt.jpg">') },
    '/s.css': { type: 'text/css', body: 'b{}', noHead: true },
    '/app.js': { type: 'text/javascript', body: 'void 0' },
    '/bild.jpg': { type: 'image/jpeg', body: 'x' },
    '/bild-2x.jpg': { type: 'image/jpeg', body: 'x' },
  };

  test('each file once, HEAD first and GET after a 405, robots.txt respected, the broken one with the pages that load it', async () => {
    const site = fakeSite(files);
    const a = await crawlSite(startRes('User-agent: *\nDisallow: /intern/', null), 200, { fetch: site.fetch });
    const log = site.log.map(l => l.replace(ORIGIN, ''));
    expect(log.filter(l => !['/', '/a', '/b'].includes(l)).sort()).toEqual(
      ['/s.css', 'HEAD /app.js', 'HEAD /bild-2x.jpg', 'HEAD /bild.jpg', 'HEAD /fehlt.jpg', 'HEAD /s.css']);
    expect(a.files).toEqual({ checked: 5, unchecked: 0, blocked: 1, broken: [{ url: `${ORIGIN}/fehlt.jpg`, status: 404, note: '', refs: [`${ORIGIN}/a`, `${ORIGIN}/b`], pages: 2 }] });
    const f = a.findings.find(x => x.id === 'files')!;
    expect([f.status, f.found, f.refsLabel]).toEqual(['bad', '1 Datei fehlt, geladen von 2 Seiten', 'geladen von']);
  });

  test('at most as many files as the page limit allows: the rest is named, and no all-clear', async () => {
    const many = Array.from({ length: 14 }, (_, i) => `<img src="/b${i}.jpg">`).join('');
    const site = fakeSite({ '/': { body: html('Start', [], many) }, ...Object.fromEntries(Array.from({ length: 14 }, (_, i) => [`/b${i}.jpg`, { type: 'image/jpeg', body: 'x' }])) });
    const a = await crawlSite(startRes('', null), 10, { fetch: site.fetch });
    expect(a.files).toMatchObject({ checked: 10, unchecked: 4, broken: [] });
    expect(a.notes).toContain('Grenze von 10 Bildern, Skripten und Stylesheets erreicht – 4 weitere nicht geprüft.');
    expect(a.findings.find(x => x.id === 'files')).toMatchObject({ status: 'info', found: 'In den geprüften 10 Dateien keine gefunden – 4 Dateien nicht geprüft' });
  });

  test('the view hears of progress at most every 100 ms', async () => {
    const all = Array.from({ length: 60 }, (_, i) => `/p${i}`);
    const site = fakeSite({ '/': { body: html('Start', all) }, ...Object.fromEntries(all.map(p => [p, { type: 'text/plain', body: p }])) });
    const seen: number[] = [];
    const t0 = performance.now();
    await crawlSite(startRes('', null), 200, { fetch: site.fetch, progress: () => seen.push(performance.now()) });
    const took = performance.now() - t0;
    expect(seen.length).toBeLessThanOrEqual(Math.ceil(took / 100) + 1);
  });
});
