import '../../analysis/dom';
import { beforeAll, describe, expect, test } from 'vitest';
import { crawlSite } from '../../../../web/analysis/site/crawl';
import { noScoreWhy, sameTextKey, siteFindings, siteScore } from '../../../../web/engine/site/findings';
import type { SiteAudit, SitePage } from '../../../../web/engine/site/types';
import { fakeSite, html, ORIGIN, startRes, urlset } from '../../analysis/site/fake-site';

const DESC = (d: string) => `<meta name="description" content="${d}">`;

// One small site with every cross-page fault planted once.
const SITE = {
  '/sitemap.xml': { type: 'application/xml', body: urlset(['/', '/a', '/b', '/d', '/noindex', '/gesperrt', '/waise', '/weg', '/e']) },
  '/': { body: html('Tischlerei Holz – Start', ['/a', '/b', '/c', '/e', '/kaputt', '/server', '/neu', '/kanon', '/ohne'], DESC('Start')) },
  '/a': { body: html('Leistungen | Tischlerei', ['/', '/kaputt'], DESC('Alles aus Holz.')) },
  '/b': { body: html('  leistungen   |  TISCHLEREI ', ['/'], DESC('alles aus  holz.')) },
  '/c': { to: '/c1' },
  '/c1': { to: '/d' },
  '/e': { to: '/d' },
  '/d': { body: html('Küchen nach Maß', ['/'], DESC('Küchen')) },
  '/kaputt': { status: 404, body: '<title>Nicht gefunden</title>' },
  '/server': { status: 500, body: '<title>Fehler</title>' },
  '/neu': { body: html('Neu im Programm', ['/'], DESC('Neu')) },
  '/kanon': { body: html('Kanon', ['/'], DESC('Kanon') + `<link rel="canonical" href="${ORIGIN}/noindex">`) },
  '/noindex': { body: html('Intern', [], DESC('Intern') + '<meta name="robots" content="noindex">') },
  '/waise': { body: html('Vergessen', ['/'], DESC('Vergessen')) },
  '/ohne': { body: '<html><body><p>nichts</p></body></html>' },
};

let audit: SiteAudit;
const item = (id: string) => audit.findings.find(f => f.id === id)!;
const short = (u: string) => u.slice(ORIGIN.length);
const urls = (id: string) => item(id).items.map(i => short(i.url)).sort();

beforeAll(async () => {
  const site = fakeSite(SITE);
  audit = await crawlSite(startRes('User-agent: *\nDisallow: /gesperrt'), 200, { fetch: site.fetch });
});

describe('findings across pages', () => {
  test('the same title differing only in case or blanks counts as one title', () => {
    expect(item('dupTitle')).toMatchObject({ status: 'warn', found: '1 Titel auf 2 Seiten' });
    expect(urls('dupTitle')).toEqual(['/a', '/b']);
  });

  test('the same description likewise', () => {
    expect(urls('dupDesc')).toEqual(['/a', '/b']);
  });

  test('pages without title or description', () => {
    expect(item('missing')).toMatchObject({ status: 'bad', items: [{ url: ORIGIN + '/ohne', detail: 'weder Titel noch Beschreibung' }] });
  });

  test('links to 4xx and 5xx pages name the pages that link to them', () => {
    const b = item('broken');
    expect(b.status).toBe('bad');
    expect(b.items.map(i => [short(i.url), i.detail, i.refs!.map(short).sort()])).toEqual([
      ['/kaputt', 'antwortet mit 404', ['/', '/a']],
      ['/server', 'antwortet mit 500', ['/']],
    ]);
  });

  test('a redirect chain of exactly two hops is one; a single redirect is none', () => {
    expect(item('chains').items).toEqual([{ url: ORIGIN + '/c', detail: `2 Weiterleitungen bis ${ORIGIN}/d`, refs: [ORIGIN + '/'] }]);
  });

  test('sitemap pages that are noindex, blocked, gone or redirected', () => {
    expect(item('sitemapBad').items.map(i => [short(i.url), i.detail])).toEqual([
      ['/noindex', 'auf „noindex“ gestellt'],
      ['/gesperrt', 'durch robots.txt gesperrt'],
      ['/weg', 'antwortet mit 404'],
      ['/e', `leitet weiter auf ${ORIGIN}/d`],
    ]);
  });

  test('a canonical pointing to a page that is not indexable', () => {
    expect(item('canonical').items).toEqual([{ url: ORIGIN + '/kanon', detail: `Canonical ${ORIGIN}/noindex – auf „noindex“ gestellt` }]);
  });

  test('pages found by links but missing from the sitemap (indexable ones only)', () => {
    expect(urls('notInSitemap')).toEqual(['/neu', '/ohne']);
  });

  test('sitemap pages nothing links to; links through a redirect count', () => {
    expect(urls('orphans')).toEqual(['/waise']);
  });

  test('without a complete crawl the orphan finding says it cannot tell', () => {
    const partial = siteFindings({ ...audit, complete: false }).find(f => f.id === 'orphans')!;
    expect(partial).toMatchObject({ status: 'info', items: [] });
  });

  test('without a sitemap there is no "missing from the sitemap"', () => {
    const none = siteFindings({ ...audit, sitemap: [] }).find(f => f.id === 'notInSitemap')!;
    expect(none).toMatchObject({ status: 'info', found: 'Keine Sitemap gefunden – siehe Check „Sitemap“' });
  });

  test('canonicals that are no web address or name another site; relative and www-less ones are fine', async () => {
    const canon = (href: string) => `<link rel="canonical" href="${href}">`;
    const site = fakeSite({
      '/': { body: html('Start', ['/datei', '/fremd', '/leer', '/rel', '/ohne-www']) },
      '/datei': { body: html('Datei', ['/'], canon('file:///var/www/datei.html')) },
      '/fremd': { body: html('Fremd', ['/'], canon('https://andere-seite.de/x')) },
      '/leer': { body: html('Leer', ['/'], canon('http://')) },
      '/rel': { body: html('Rel', ['/'], canon('rel')) },
      '/ohne-www': { body: html('Ohne www', ['/'], canon('https://tischlerei-holz.de/ohne-www')) },
    });
    const a = await crawlSite(startRes('', null), 200, { fetch: site.fetch });
    const f = a.findings.find(x => x.id === 'canonicalOff')!;
    expect(f.status).toBe('bad');
    expect(f.items.map(i => [short(i.url), i.detail])).toEqual([
      ['/datei', '„file:///var/www/datei.html“ ist keine Webadresse'],
      ['/fremd', '„https://andere-seite.de/x“ zeigt auf andere-seite.de'],
      ['/leer', '„http://“ ist keine Webadresse'],
    ]);
  });

  test('a clean site: every finding ok', async () => {
    const site = fakeSite({
      '/sitemap.xml': { body: urlset(['/', '/a']) },
      '/': { body: html('Tischlerei Holz – Start', ['/a'], DESC('Start')) },
      '/a': { body: html('Küchen', ['/'], DESC('Küchen')) },
    });
    const clean = await crawlSite(startRes(), 200, { fetch: site.fetch });
    expect(clean.findings.map(f => [f.id, f.status])).toEqual([
      ['broken', 'ok'], ['files', 'ok'], ['redirects', 'ok'], ['chains', 'ok'], ['dupTitle', 'ok'], ['dupDesc', 'ok'], ['missing', 'ok'],
      ['sitemapBad', 'ok'], ['canonical', 'ok'], ['canonicalOff', 'ok'], ['notInSitemap', 'ok'], ['orphans', 'ok'],
    ]);
  });
});

describe('findings that are easy to get wrong', () => {
  const canon = (path: string) => `<link rel="canonical" href="${ORIGIN}${path}">`;
  const crawl = async (pages: Parameters<typeof fakeSite>[0], sitemap = true) =>
    crawlSite(startRes('', sitemap ? '/sitemap.xml' : null), 200, { fetch: fakeSite(pages).fetch });
  const listed = (a: SiteAudit, id: string) => a.findings.find(f => f.id === id)!.items.map(i => short(i.url)).sort();

  test('a canonical naming its own page keeps that page in the duplicate, sitemap and orphan findings', async () => {
    const a = await crawl({
      '/sitemap.xml': { body: urlset(['/', '/a', '/b', '/waise']) },
      '/': { body: html('Start', ['/a', '/b', '/neu'], DESC('Start') + canon('/')) },
      '/a': { body: html('Gleich', ['/'], DESC('Gleich') + canon('/a')) },
      '/b': { body: html('Gleich', ['/'], DESC('Gleich') + canon('/b')) },
      '/neu': { body: html('Neu', ['/'], DESC('Neu') + canon('/neu')) },
      '/waise': { body: html('Waise', ['/'], DESC('Waise') + canon('/waise')) },
    });
    expect({ dupTitle: listed(a, 'dupTitle'), dupDesc: listed(a, 'dupDesc'), notInSitemap: listed(a, 'notInSitemap'), orphans: listed(a, 'orphans') })
      .toEqual({ dupTitle: ['/a', '/b'], dupDesc: ['/a', '/b'], notInSitemap: ['/neu'], orphans: ['/waise'] });
  });

  test('a link to a chain is listed under chains, not under links to redirects', () => {
    expect(urls('redirects')).toEqual(['/e']);
    expect(urls('chains')).toEqual(['/c']);
  });

  test('a page whose only link is to itself is still an orphan', async () => {
    const a = await crawl({
      '/sitemap.xml': { body: urlset(['/', '/a', '/waise']) },
      '/': { body: html('Start', ['/a'], DESC('Start')) },
      '/a': { body: html('A', ['/'], DESC('A')) },
      '/waise': { body: html('Waise', ['/waise', '/waise#oben'], DESC('Waise')) },
    });
    expect(listed(a, 'orphans')).toEqual(['/waise']);
  });

  test('a canonical to a page nothing links to is fetched and reported when it is noindex or broken', async () => {
    const a = await crawl({
      '/': { body: html('Start', ['/kanon1', '/kanon2'], DESC('Start')) },
      '/kanon1': { body: html('Kanon 1', ['/'], DESC('Kanon 1') + canon('/versteckt')) },
      '/kanon2': { body: html('Kanon 2', ['/'], DESC('Kanon 2') + canon('/fehlt')) },
      '/versteckt': { body: html('Versteckt', [], DESC('Versteckt') + '<meta name="robots" content="noindex">') },
    }, false);
    expect(a.findings.find(f => f.id === 'canonical')!.items.map(i => [short(i.url), i.detail])).toEqual([
      ['/kanon1', `Canonical ${ORIGIN}/versteckt – auf „noindex“ gestellt`],
      ['/kanon2', `Canonical ${ORIGIN}/fehlt – antwortet mit 404`],
    ]);
  });
});

describe('a redirect chain is counted where it is entered', () => {
  const chain = { '/umzug-1': { to: '/umzug-2' }, '/umzug-2': { to: '/umzug-3' }, '/umzug-3': { to: '/kontakt' }, '/kontakt': { body: html('Kontakt', ['/']) } };
  test.each<[string, string[], string[], string[]]>([
    ['linked only at its start', ['/umzug-1'], [], ['/umzug-1']],
    ['in the sitemap only', [], ['/umzug-1'], ['/umzug-1']],
    ['linked at its start and in its middle', ['/umzug-1', '/umzug-2'], [], ['/umzug-1', '/umzug-2']],
  ])('%s', async (_, links, listed, chains) => {
    const site = fakeSite({ '/sitemap.xml': { body: urlset(['/', ...listed]) }, '/': { body: html('Start', links) }, ...chain });
    const a = await crawlSite(startRes(), 200, { fetch: site.fetch });
    const f = a.findings.find(x => x.id === 'chains')!;
    expect(f.items.map(i => short(i.url))).toEqual(chains);
    expect(f.found).toBe(`${chains.length} ${chains.length === 1 ? 'Adresse' : 'Adressen'} mit 2 oder mehr Weiterleitungen`);
    expect(f.items[0].detail).toBe(`3 Weiterleitungen bis ${ORIGIN}/kontakt`);
  });
});

describe('what could not be checked is never shown as good', () => {
  const REFUSED = { ok: false, refused: true, error: 'Diese Adresse ist nicht öffentlich erreichbar und wird nicht abgerufen.' };

  test('every page refused by the service: no finding says „Gut“, the score stays empty with its reason', async () => {
    const site = fakeSite({ '/sitemap.xml': { body: urlset(['/', '/a', '/b']) } });
    const refusing = { ...site, fetch: async (url: string) => (url.endsWith('.xml') ? site.fetch(url) : REFUSED) };
    const a = await crawlSite(startRes(), 200, { fetch: refusing.fetch });
    expect(a.pages.every(p => p.refused && !p.checked)).toBe(true);
    expect(a.score).toBeNull();
    expect(noScoreWhy(a)).toBe('keine Seite bewertet');
    for (const f of a.findings) {
      expect(f.status, f.id).toBe('info');
      expect(f.found, f.id).toBe('Nicht geprüft – keine Seite konnte bewertet werden (Diese Adresse ist nicht öffentlich erreichbar und wird nicht abgerufen)');
    }
  });

  test('a refused sitemap entry is not reported as blocked or broken', async () => {
    const site = fakeSite({
      '/sitemap.xml': { body: urlset(['/', '/a', '/intern']) },
      '/': { body: html('Start', ['/a'], DESC('Start')) },
      '/a': { body: html('A', ['/'], DESC('A')) },
    });
    const a = await crawlSite(startRes(), 200, { fetch: async (url: string) => (url.endsWith('/intern') ? REFUSED : site.fetch(url)) });
    const bad = a.findings.find(f => f.id === 'sitemapBad')!;
    expect(bad).toMatchObject({ status: 'info', items: [], found: 'In den geprüften 2 Seiten keine gefunden – 1 Adresse nicht geprüft' });
    expect(a.findings.find(f => f.id === 'broken')!.status).toBe('info');
  });

  test('every page but the start page unanswered: no finding over the pages is good, each names what did not answer', async () => {
    const others = Array.from({ length: 8 }, (_, i) => `/p${i + 1}`);
    const site = fakeSite({ '/sitemap.xml': { body: urlset(['/', ...others]) }, '/': { body: html('Start', others, DESC('Start')) } });
    const silent = async (url: string) => (/\/p\d$/.test(url) ? { ok: false, error: 'Zeitüberschreitung.' } : site.fetch(url));
    const a = await crawlSite(startRes(), 200, { fetch: silent });
    expect(a.complete).toBe(true);
    expect(a.findings.filter(f => f.status === 'ok').map(f => f.id)).toEqual([]);
    const none = 'Auf der einen geprüften Seite keine gefunden – 8 Adressen ohne Antwort';
    expect(a.findings.filter(f => f.found === none).map(f => f.id)).toEqual(
      ['files', 'redirects', 'chains', 'dupTitle', 'dupDesc', 'missing', 'canonical', 'canonicalOff', 'notInSitemap']);
    expect(a.findings.find(f => f.id === 'orphans')!.status).toBe('info');
    // The unanswered pages themselves are reported where they are named.
    expect(a.findings.find(f => f.id === 'broken')!.items).toHaveLength(8);
    const cut = siteFindings({ ...a, unchecked: 3, complete: false }).find(f => f.id === 'dupTitle')!;
    expect(cut.found).toBe('Auf der einen geprüften Seite keine gefunden – 3 Adressen nicht geprüft, 8 Adressen ohne Antwort');
  });

  test('a crawl cut by the page limit finds no broken link: information, not an all-clear', async () => {
    const all = Array.from({ length: 14 }, (_, i) => `/p${i}`);
    const site = fakeSite({ '/': { body: html('Start', [...all, '/kaputt'], DESC('Start')) }, ...Object.fromEntries(all.map(p => [p, { body: html(p, ['/'], DESC(p)) }])) });
    const a = await crawlSite(startRes('', null), 10, { fetch: site.fetch });
    expect(a.complete).toBe(false);
    expect(a.unchecked).toBe(6);
    expect(a.findings.find(f => f.id === 'broken')).toMatchObject({ status: 'info', found: 'In den geprüften 10 Seiten keine gefunden – 6 Adressen nicht geprüft' });
    expect(a.findings.filter(f => f.status === 'ok')).toEqual([]);
  }, 20_000);
});

describe('site score and text keys', () => {
  const page = (pts: SitePage['pts']) => ({ pts }) as SitePage;

  test('every check weighs as on one page: a big page counts more than a small one', () => {
    // (90 + 0) / (100 + 20) = 75 %, where the plain mean of 90 % and 0 % would be 45 %.
    expect(siteScore([page({ tech: [90, 100] }), page({ tech: [0, 20] })])).toBe(75);
    expect(siteScore([page({ tech: [10, 20], content: [5, 10] })])).toBe(50);
  });

  test('no checked page, no score', () => {
    expect(siteScore([page({})])).toBeNull();
  });

  test.each<[string | null, string]>([['  Küchen  nach Maß ', 'küchennachmaß'], ['KÜCHEN nach\tmaß', 'küchennachmaß'], [null, '']])(
    'sameTextKey(%j)', (t, k) => expect(sameTextKey(t)).toBe(k));
});
