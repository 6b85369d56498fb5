// @vitest-environment jsdom
// The "Auto-Fix" tag of a failing check against what the plan really proposes for the same page.
import { describe, expect, test } from 'vitest';
import { runChecks } from '../../../../web/engine/checks';
import { extract } from '../../../../web/engine/extract';
import { robotsBlocksAll } from '../../../../web/engine/robots';
import { buildFixes, type FixKind } from '../../../../web/engine/autofix/plan';
import { goodRecord } from '../../analysis/record';

const O = 'https://www.holzwerk-bielefeld.de';
const GOOD_HEAD = [
  '<title>Möbel nach Maß aus Bielefeld – Holzwerk Tischlerei</title>',
  '<meta name="description" content="Möbel nach Maß aus der Tischlerei in Bielefeld: Küchen, Schränke und Treppen, geplant und gebaut in unserer Werkstatt.">',
  '<meta name="viewport" content="width=device-width, initial-scale=1">',
  `<link rel="canonical" href="${O}/">`,
  '<meta property="og:title" content="Holzwerk"><meta property="og:description" content="Möbel nach Maß">',
  `<meta property="og:url" content="${O}/"><meta property="og:type" content="website">`,
].join('\n');

/** A good page with one part of its head replaced (`from` → `to`), an extra head piece and body. */
function page(change: [RegExp, string] | null, body = '<h1>Möbel nach Maß</h1><img src="/werkstatt.jpg" alt="Werkstatt">', lang = ' lang="de"'): string {
  const head = change ? GOOD_HEAD.replace(change[0], change[1]) : GOOD_HEAD;
  return `<!DOCTYPE html>\n<html${lang}>\n<head>\n${head}\n</head>\n<body>\n${body}\n</body>\n</html>\n`;
}

const ROBOTS_OK = `User-agent: *\nDisallow: /intern/\n\nSitemap: ${O}/sitemap.xml\n`;
const SITEMAP_OK = `<?xml version="1.0"?><urlset><url><loc>${O}/</loc></url></urlset>`;

interface Case {
  html: string;
  robots?: string | null;
  sitemap?: string | null;
}

// Check id → the plan's fix for the same fact.
const KIND: Record<string, FixKind> = {
  title: 'title', desc: 'desc', lang: 'lang', viewport: 'viewport', canonical: 'canonical', og: 'og', alt: 'alts', robots: 'robots', sitemap: 'sitemap',
};

describe('a failing check carries "Auto-Fix" exactly when the plan proposes that fix for the page', () => {
  test.each<[string, string, Case]>([
    ['title', 'missing', { html: page([/<title>.*<\/title>/, '']) }],
    ['title', 'empty', { html: page([/<title>.*<\/title>/, '<title></title>']) }],
    ['title', 'short, the heading would say more', { html: page([/<title>.*<\/title>/, '<title>Start</title>']) }],
    ['title', 'short, the heading is in it already', { html: page([/<title>.*<\/title>/, '<title>Möbel nach Maß</title>']) }],
    ['title', 'short without a heading', { html: page([/<title>.*<\/title>/, '<title>Start</title>'], '<p>Text</p>') }],
    ['title', '27 characters, short but not short enough', { html: page([/<title>.*<\/title>/, '<title>Tischlerei in Bielefeld mit</title>'], '<h1>Holzwerk</h1>') }],
    ['title', '69 characters, long but not long enough', { html: page([/<title>.*<\/title>/, `<title>${'Möbel nach Maß '.repeat(4)}Bielefeld</title>`]) }],
    ['title', '74 characters', { html: page([/<title>.*<\/title>/, `<title>${'Möbel nach Maß '.repeat(5)}</title>`]) }],
    ['desc', 'missing', { html: page([/<meta name="description"[^>]*>/, '']) }],
    ['desc', 'too short', { html: page([/<meta name="description"[^>]*>/, '<meta name="description" content="Möbel">']) }],
    ['desc', 'too long', { html: page([/<meta name="description"[^>]*>/, `<meta name="description" content="${'Möbel nach Maß. '.repeat(12)}">`]) }],
    ['lang', 'missing', { html: page(null, undefined, '') }],
    ['viewport', 'missing', { html: page([/<meta name="viewport"[^>]*>/, '']) }],
    ['viewport', 'empty', { html: page([/<meta name="viewport"[^>]*>/, '<meta name="viewport" content="">']) }],
    ['canonical', 'missing', { html: page([/<link rel="canonical"[^>]*>/, '']) }],
    ['canonical', 'on another domain', { html: page([/<link rel="canonical"[^>]*>/, '<link rel="canonical" href="https://www.holzwerk-gruppe.de/">']) }],
    ['og', 'no title', { html: page([/<meta property="og:title"[^>]*>/, '']) }],
    ['og', 'no title and no type', { html: page([/<meta property="og:title"[^>]*>(.|\n)*<meta property="og:type"[^>]*>/, `<meta property="og:url" content="${O}/">`]) }],
    ['alt', 'an image without alt text', { html: page(null, '<h1>Möbel nach Maß</h1><img src="/werkstatt.jpg">') }],
    ['alt', 'only an image without any source', { html: page(null, '<h1>Möbel nach Maß</h1><img>') }],
    ['robots', 'missing', { html: page(null), robots: null }],
    ['robots', 'blocks everything, no Sitemap line', { html: page(null), robots: 'User-agent: *\nDisallow: /\n' }],
    ['robots', 'blocks everything with a Sitemap line', { html: page(null), robots: `User-agent: *\nDisallow: /\nSitemap: ${O}/sitemap.xml\n` }],
    ['sitemap', 'missing', { html: page(null), sitemap: null }],
  ])('%s: %s', (id, _name, c) => {
    const robots = c.robots === undefined ? ROBOTS_OK : c.robots;
    const sitemap = c.sitemap === undefined ? SITEMAP_OK : c.sitemap;
    const d = goodRecord({
      ...extract(c.html, O + '/'), url: O + '/',
      robots: { found: robots !== null, text: robots ?? '', blockAll: robots !== null && robotsBlocksAll(robots) },
      sitemap: { found: sitemap !== null, url: O + '/sitemap.xml', count: 1 },
    });
    const check = runChecks(d).find(x => x.id === id)!;
    expect(check.status).not.toBe('ok');
    const plan = buildFixes({
      repo: 'a/b', branch: 'main', base: O, head: 'h', treeSha: 't', pretty: true,
      pages: [{ path: 'index.html', sha: 's', html: c.html }], robotsTxt: robots ?? undefined, sitemapTxt: sitemap ?? undefined,
    });
    const proposals = [...(plan.files[0]?.fx ?? []), ...plan.site];
    // Auto-Fix adds a Sitemap line to robots.txt, but a blocked site stays blocked: that check is not fixed.
    const fixes = proposals.some(p => p.id === KIND[id]) && !(id === 'robots' && d.robots.blockAll);
    expect(check.auto === true).toBe(fixes);
  });
});
