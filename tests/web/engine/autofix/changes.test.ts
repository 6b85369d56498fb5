// @vitest-environment jsdom
// The change set from a plan and the review's choices: which texts change, the sitemap and
// robots.txt, the byte-order mark and modes kept, the commit messages.
import { describe, expect, it } from 'vitest';
import { changeSet, commitMessage, defaultChoices, utcDay, UNDO_MESSAGE, type Choices } from '../../../../web/engine/autofix/changes';
import { buildFixes, type FixPlan, type RepoPage, type ScanInput } from '../../../../web/engine/autofix/plan';

const O = 'https://www.holzwerk-bielefeld.de';
function plan(pages: RepoPage[], more: Partial<ScanInput> = {}): FixPlan {
  return buildFixes({ repo: 'a/b', branch: 'main', base: O + '/', head: 'h', treeSha: 't', pages, pretty: true, ...more });
}
const doc = (head: string) => `<html lang="de">\n<head>\n  <meta name="viewport" content="width=device-width">\n  <link rel="canonical" href="${O}/x">\n${head}\n</head>\n<body><h1>Tischlerei Holzwerk</h1></body>\n</html>\n`;
const OG = '  <meta property="og:url" content="u">\n  <meta property="og:type" content="website">';
const page = (html: string, more: Partial<RepoPage> = {}): RepoPage => ({ path: 'x.html', sha: 's', html, ...more });
// Only the page's own proposals, nothing site-wide.
const quiet = { sitemapTxt: `<urlset><url><loc>${O}/x</loc></url></urlset>`, robotsTxt: 'Sitemap: x' };

describe('og:title and og:description follow what the review applies', () => {
  const html = doc(`  <title>Kurz</title>\n${OG}`);
  // Proposals of this page: title (short, unticked), desc, og (og:title, og:description).
  const base = plan([page(html)], quiet);
  const choose = (title: { on: boolean; value: string }, desc: { on: boolean; value: string }): Choices => {
    const c = defaultChoices(base);
    c.files[0][0] = title;
    c.files[0][1] = desc;
    return c;
  };
  it.each([
    ['ticked title and description', { on: true, value: ' Neuer  Titel ' }, { on: true, value: 'Neue Beschreibung' }, 'Neuer Titel', 'Neue Beschreibung'],
    ['title ticked but emptied: the old title', { on: true, value: '  ' }, { on: true, value: 'B' }, 'Kurz', 'B'],
    ['title unticked: the old title; description unticked: none', { on: false, value: 'X' }, { on: false, value: 'Y' }, 'Kurz', null],
  ])('%s', (_, title, desc, ogTitle, ogDesc) => {
    const text = changeSet(base, choose(title, desc)).changes.get('x.html')!;
    expect(text).toContain(`<meta property="og:title" content="${ogTitle}">`);
    if (ogDesc) expect(text).toContain(`<meta property="og:description" content="${ogDesc}">`);
    else expect(text).not.toContain('og:description');
  });

  it('as the review first shows them, a description too short to publish goes out neither as description nor as og:description', () => {
    const text = changeSet(base, defaultChoices(base)).changes.get('x.html')!;
    expect(text).toContain('<meta property="og:title" content="Kurz">');
    expect(text).not.toMatch(/name="description"|og:description/);
  });
});

describe('the sitemap', () => {
  const html = doc(`  <title>Tischlerei Holzwerk in Bielefeld – Möbel</title>\n  <meta name="description" content="d">\n${OG}\n  <meta property="og:title" content="t">\n  <meta property="og:description" content="d">`);
  it.each([
    ['23:30 UTC on the 4th is still the 4th (00:30 in Germany on the 5th)', Date.UTC(2026, 0, 4, 23, 30), '2026-01-04'],
    ['00:00 UTC', Date.UTC(2026, 0, 5, 0, 0), '2026-01-05'],
  ])('dates are UTC: %s', (_, now, day) => expect(utcDay(now)).toBe(day));

  it('a new sitemap lists every indexable address', () => {
    const p = plan([page(html), page(html, { path: 'a&b.html' })], { robotsTxt: 'Sitemap: x' });
    const set = changeSet(p, defaultChoices(p), Date.UTC(2026, 0, 4, 23, 30));
    expect(set.changes.get('sitemap.xml')).toBe(
      `<?xml version="1.0" encoding="UTF-8"?>\n<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">\n` +
        `  <url><loc>${O}/x</loc><lastmod>2026-01-04</lastmod></url>\n  <url><loc>${O}/a&amp;b</loc><lastmod>2026-01-04</lastmod></url>\n</urlset>\n`,
    );
    expect(set.notes).toEqual(['sitemap.xml: Sitemap anlegen (sitemap.xml)']);
  });

  it('an existing one keeps every byte before its closing tag; one that does not end with it is left alone', () => {
    const old = `\uFEFF<?xml version="1.0"?>\r\n<urlset>\r\n  <url><loc>${O}/alt</loc></url>\r\n</URLSET>  \r\n\r\n`;
    const p = plan([page(html)], { sitemapTxt: old.slice(1), sitemapFile: { mode: '100644', bom: true }, robotsTxt: 'Sitemap: x' });
    const set = changeSet(p, defaultChoices(p), Date.UTC(2026, 0, 5));
    expect(set.changes.get('sitemap.xml')).toBe(
      `\uFEFF<?xml version="1.0"?>\r\n<urlset>\r\n  <url><loc>${O}/alt</loc></url>\n  <url><loc>${O}/x</loc><lastmod>2026-01-05</lastmod></url>\n</urlset>\n`,
    );
    const broken = plan([page(html)], { sitemapTxt: `<urlset><url><loc>${O}/alt</loc></url></urlset>\n<!-- Ende -->`, robotsTxt: 'Sitemap: x' });
    expect(changeSet(broken, defaultChoices(broken)).changes.size).toBe(0);
  });

  // Each page of the proposal has its own box; an unticked one stays out, none ticked leaves the file.
  it.each([
    { why: 'a new sitemap without the unticked page', sitemapTxt: undefined, pages: [true, false], locs: ['/x'] },
    { why: 'an extended one without the unticked page', sitemapTxt: `<urlset>\n  <url><loc>${O}/alt</loc></url>\n</urlset>\n`, pages: [false, true], locs: ['/alt', '/a&amp;b'] },
    { why: 'no box ticked: no new sitemap', sitemapTxt: undefined, pages: [false, false], locs: null },
    { why: 'no box ticked: the old one unchanged', sitemapTxt: `<urlset>\n  <url><loc>${O}/alt</loc></url>\n</urlset>\n`, pages: [false, false], locs: null },
  ])('$why', ({ sitemapTxt, pages, locs }) => {
    const p = plan([page(html), page(html, { path: 'a&b.html' })], { sitemapTxt, robotsTxt: 'Sitemap: x' });
    const c = defaultChoices(p);
    expect(c.site[0].pages).toEqual([true, true]);
    c.site[0].pages = pages;
    const set = changeSet(p, c);
    if (locs === null) return expect(set).toEqual({ changes: new Map(), modes: new Map(), notes: [] });
    expect([...set.changes.get('sitemap.xml')!.matchAll(/<loc>([^<]*)<\/loc>/g)].map(m => m[1].slice(O.length))).toEqual(locs);
  });

  it.each([
    ['not UTF-8', { mode: '100644', bom: false, why: 'nicht UTF-8-kodiert' }],
    ['a link', { mode: '120000', bom: false, why: 'symbolischer Link' }],
  ])('a sitemap.xml that is %s gets no proposal and is never written', (_, file) => {
    const p = plan([page(html)], { sitemapTxt: '<urlset>\n</urlset>\n', sitemapFile: file, robotsTxt: 'Sitemap: x' });
    expect(p.site).toEqual([]);
  });
});

describe('robots.txt', () => {
  const html = doc(`  <title>Tischlerei Holzwerk in Bielefeld – Möbel</title>\n  <meta name="description" content="d">\n${OG}\n  <meta property="og:title" content="t">\n  <meta property="og:description" content="d">`);
  it.each([
    ['absent', undefined, `User-agent: *\nAllow: /\n\nSitemap: ${O}/sitemap.xml\n`],
    ['with trailing blank lines', 'User-agent: *\r\nDisallow: /intern/\r\n\r\n\r\n', `User-agent: *\r\nDisallow: /intern/\n\nSitemap: ${O}/sitemap.xml\n`],
  ])('%s', (_, robotsTxt, text) => {
    const p = plan([page(html)], { sitemapTxt: quiet.sitemapTxt, robotsTxt });
    expect(changeSet(p, defaultChoices(p)).changes.get('robots.txt')).toBe(text);
  });
});

describe('pages written back', () => {
  it('keep their byte-order mark and their mode', () => {
    const p = plan([page(doc('  <title>Kurz</title>'), { bom: true, mode: '100755' })], quiet);
    const set = changeSet(p, defaultChoices(p));
    expect(set.changes.get('x.html')!.startsWith('\uFEFF<html lang="de">\n')).toBe(true);
    expect(set.modes.get('x.html')).toBe('100755');
  });

  it('an unticked or ineffective proposal changes nothing and notes nothing', () => {
    const p = plan([page(doc('  <title>Kurz</title>'))], quiet);
    const none = defaultChoices(p);
    none.files[0] = none.files[0].map(c => ({ ...c, on: false }));
    expect(changeSet(p, none)).toEqual({ changes: new Map(), modes: new Map(), notes: [] });
  });
});

describe('commit messages', () => {
  it.each([
    [['a.html: Sprache fehlt'], 'Orvix Ranking: SEO-Fixes (1 Datei)\n\n- a.html: Sprache fehlt\n\n© 2026 KALMUNDO · Orvix Ranking 1.0.0'],
    [['a.html: x', 'robots.txt: y'], 'Orvix Ranking: SEO-Fixes (2 Dateien)\n\n- a.html: x\n- robots.txt: y\n\n© 2026 KALMUNDO · Orvix Ranking 1.0.0'],
  ])('%j', (notes, msg) => expect(commitMessage(notes)).toBe(msg));
  it('undo', () => expect(UNDO_MESSAGE).toBe('Orvix Ranking: Fixes rückgängig gemacht\n\n© 2026 KALMUNDO'));
});
