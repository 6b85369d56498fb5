import '../../analysis/dom';
import { describe, expect, test } from 'vitest';
import { analyze } from '../../../../web/analysis/probe';
import { crawlSite } from '../../../../web/analysis/site/crawl';
import { parseSitemap } from '../../../../web/engine/site/sitemap';
import { buildFixes } from '../../../../web/engine/autofix/plan';
import { page, useFetchResultServer } from '../../../standins/fetch-result-server';

describe('parseSitemap', () => {
  test('a urlset: plain <loc> only, entities and CDATA decoded, image extension ignored', () => {
    const xml = `<?xml version="1.0"?><urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9" xmlns:image="…">
      <url><loc> https://a.de/ </loc><image:image><image:loc>https://a.de/bild.jpg</image:loc></image:image></url>
      <url><loc>https://a.de/suche?a=1&amp;b=2</loc></url>
      <url><loc><![CDATA[https://a.de/c&d]]></loc></url>
      <URL><LOC>https://a.de/gross</LOC></URL></urlset>`;
    expect(parseSitemap(xml)).toEqual({
      kind: 'urlset', more: false,
      locs: ['https://a.de/', 'https://a.de/suche?a=1&b=2', 'https://a.de/c&d', 'https://a.de/gross'],
    });
  });

  test('a sitemap index lists its child sitemaps', () => {
    const xml = '<sitemapindex><sitemap><loc>https://a.de/s1.xml</loc></sitemap><sitemap><loc>https://a.de/s2.xml</loc></sitemap></sitemapindex>';
    expect(parseSitemap(xml)).toEqual({ kind: 'index', locs: ['https://a.de/s1.xml', 'https://a.de/s2.xml'], more: false });
  });

  test.each<[string, string, string]>([
    ['an HTML page', '<!doctype html><html><body><a href="/x">x</a></body></html>', 'html'],
    ['plain text', 'Not found', 'none'],
    ['nothing', '', 'none'],
  ])('%s is no sitemap', (_n, body, kind) => {
    expect(parseSitemap(body)).toEqual({ kind, locs: [], more: false });
  });

  test('50 000 entries are read only up to the bound and flagged', () => {
    const xml = '<urlset>' + Array.from({ length: 50_000 }, (_, i) => `<url><loc>https://a.de/s${i}</loc></url>`).join('') + '</urlset>';
    const doc = parseSitemap(xml, 1000);
    expect(doc.locs).toHaveLength(1000);
    expect(doc.locs[999]).toBe('https://a.de/s999');
    expect(doc.more).toBe(true);
  });
});

// The probe, the crawl and the Auto-Fix plan read one sitemap with one reader: they count the same entries.
describe('one count of a sitemap for the check, the crawl and the Auto-Fix plan', () => {
  const O = 'https://www.tischlerei-beispiel.de';
  const PAGE = '<!doctype html><html lang="de"><head><title>Tischlerei</title></head><body><h1>Tischlerei</h1></body></html>';
  const urls = (locs: string[]) => `<?xml version="1.0"?><urlset>${locs.map(l => `<url>${l}</url>`).join('')}</urlset>`;
  const server = useFetchResultServer();

  test.each<[string, string, string, number | null]>([
    ['plain entries', urls([`<loc>${O}/</loc>`, `<loc>${O}/a</loc>`]), '2 Seiten eingetragen', 2],
    ['an entry listed twice', urls([`<loc>${O}/a</loc>`, `<loc>${O}/a</loc>`, `<loc>${O}/b</loc>`]), '2 Seiten eingetragen', 2],
    ['an empty entry', urls([`<loc>${O}/a</loc>`, '<loc></loc>']), '1 Seite eingetragen', 1],
    ['CDATA and an image extension', urls([`<loc><![CDATA[${O}/a]]></loc><image:image><image:loc>${O}/x.jpg</image:loc></image:image>`]), '1 Seite eingetragen', 1],
    ['a sitemap index with two sitemaps', `<sitemapindex><sitemap><loc>${O}/s1.xml</loc></sitemap><sitemap><loc>${O}/s2.xml</loc></sitemap></sitemapindex>`,
      'Sitemap-Index mit 2 Sitemaps', null],
  ])('%s', async (_name, xml, found, listed) => {
    server().table.clear();
    server().table.set(O + '/', page(O + '/', PAGE));
    server().table.set(O + '/sitemap.xml', page(O + '/sitemap.xml', xml, { headers: { 'content-type': 'application/xml' } }));
    server().table.set(O + '/s1.xml', page(O + '/s1.xml', urls([`<loc>${O}/a</loc>`, `<loc>${O}/b</loc>`])));
    server().table.set(O + '/s2.xml', page(O + '/s2.xml', urls([`<loc>${O}/c</loc>`])));
    const res = await analyze(O);
    expect(res.checks.find(c => c.id === 'sitemap')?.found).toBe(found);
    const audit = await crawlSite(res, 10, { fetch: async url => (server().table.get(url) as ReturnType<typeof page>) ?? page(url, PAGE) });
    // An index is counted by its sitemaps; the crawl follows them to their pages.
    expect(audit.sitemap).toHaveLength(listed ?? 3);
    if (listed === null) return;
    expect(res.d.sitemap.count).toBe(listed);
    const plan = buildFixes({
      repo: 'a/b', branch: 'main', base: O, head: 'h', treeSha: 't', pretty: true, sitemapTxt: xml,
      pages: ['index.html', 'a.html', 'b.html', 'c.html'].map(path => ({ path, sha: path, html: PAGE })),
    });
    const missing = plan.site.find(p => p.id === 'sitemap')?.missing ?? [];
    expect(plan.indexable.length - missing.length).toBe(listed);
  });
});
