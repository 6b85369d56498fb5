import { describe, expect, test } from 'vitest';
import { parseSitemap } from '../../../../web/analysis/site/sitemap';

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
