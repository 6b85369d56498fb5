// @vitest-environment jsdom
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import {
  altFromFile, buildFixes, htmlFiles, isPretty, pageUrlFor, preparePage, ROBOTS_WARN, type FixPlan, type FixProposal, type RepoPage, type ScanInput,
} from '../../../../web/engine/autofix/plan';
import { classic, crlf, intern, junk, LENZ_BASE } from '../../../fixtures/repos/sites';

const BASE = 'https://www.holzwerk-bielefeld.de/';
const O = 'https://www.holzwerk-bielefeld.de';

const pagesOf = (site: Record<string, string>): RepoPage[] =>
  Object.keys(site).filter(p => /\.html?$/i.test(p)).map(p => ({ path: p, sha: 'sha:' + p, html: site[p] }));

function plan(pages: RepoPage[], more: Partial<ScanInput> = {}): FixPlan {
  return buildFixes({ repo: 'a/b', branch: 'main', base: BASE, head: 'h', treeSha: 't', pages, pretty: true, ...more });
}

const doc = (head: string, body = '') =>
  `<!DOCTYPE html>\n<html lang="de">\n<head>\n<meta name="viewport" content="width=device-width">\n${head}\n</head>\n<body>\n${body}\n</body>\n</html>\n`;
const one = (html: string, path = 'seite.html', more: Partial<ScanInput> = {}) =>
  plan([{ path, sha: 's', html }], more).files[0]?.fx ?? [];
const kind = (fx: FixProposal[], id: string) => fx.find(p => p.id === id);

describe('buildFixes on the classic site', () => {
  // Checked by hand once. Why it is right, page by page:
  // - index.html is complete: read and indexable, but no FixFile.
  // - blog/index.html: empty title and no h1 → the brand alone, which is og:site_name of the home
  //   page, whitespace-normalised; its canonical link cannot be resolved but exists → no canonical;
  //   the description from its text has 30 characters, too few to publish → unticked, and og says so.
  // - kontakt.html: title "Kontakt" (7) whose normalised form lacks the h1 "Kontakt aufnehmen", and
  //   the h1 contains the title → the cut h1 alone, unticked; the image used twice gives one
  //   suggestion; IMG_1234 suggests nothing; <img-slider> and the image with alt="" are not listed.
  // - leistungen/index.html: 99 characters → first 64 without the partial word "I".
  // - leistungen/webdesign.html: no title, h1 of 64 characters cut to 45 at a word, " | " brand;
  //   description-en before an empty description → description missing; the visible text (no long
  //   paragraph) is the suggestion.
  // - über uns.html: address percent-encoded; sitemap lists it in lower-case hex → not missing;
  //   "100%kaputt.jpg" has a malformed escape → no suggestion, the scan goes on.
  // - teil.html (no head), blog/erster-beitrag.html (NOINDEX), alt/weiterleitung.html
  //   (HTTP-EQUIV = 'Refresh') are skipped in page order.
  // - The live address's path and query never reach page addresses; sitemap lists "/", "/kontakt/"
  //   (blanks and trailing slash ignored) → three missing; robots.txt has no Sitemap line.
  it('matches the golden plan', () => {
    const site = classic();
    const p = buildFixes({
      repo: 'tischlerei/holzwerk-web', branch: 'main', base: 'https://www.holzwerk-bielefeld.de/kontakt?x=1', head: 'h', treeSha: 't',
      pages: pagesOf(site), sitemapTxt: site['sitemap.xml'], robotsTxt: site['robots.txt'], pretty: isPretty(site['sitemap.xml']),
    });
    const { pages, sitemapTxt, robotsTxt, ...rest } = p;
    const golden = JSON.parse(readFileSync(join(dirname(fileURLToPath(import.meta.url)), 'classic-plan.golden.json'), 'utf8'));
    expect({ ...rest, files: p.files.map(({ html, d, ...f }) => f) }).toEqual(golden);
    expect(pages).toHaveLength(9);
    expect(p.files.every(f => f.html === site[f.path] && f.d.h1 !== undefined)).toBe(true);
  });

  it('keeps .html in every address when the sitemap lists one such address', () => {
    const sitemapTxt = `<urlset><url><loc>${O}/kontakt.html</loc></url></urlset>`;
    const p = plan(pagesOf(classic()), { sitemapTxt, pretty: isPretty(sitemapTxt) });
    expect(p.pretty).toBe(false);
    expect(p.indexable).toEqual([
      `${O}/blog/`, `${O}/`, `${O}/kontakt.html`, `${O}/leistungen/`, `${O}/leistungen/webdesign.html`, `${O}/%C3%BCber%20uns.html`,
    ]);
    expect(kind(p.site, 'sitemap')?.missing).toEqual(p.indexable.filter(u => !u.endsWith('/kontakt.html')));
  });

  it('uses a record prepared during the reads only while its address and text still fit', () => {
    const pages = pagesOf(classic());
    const prepared = new Map(pages.map(p => [p.path, preparePage(p, BASE)!] as const).filter(([, x]) => x));
    expect(prepared.size).toBe(8); // teil.html has no head
    const k = prepared.get('kontakt.html')!;
    prepared.set('kontakt.html', { ...k, d: { ...k.d, title: 'Vorbereiteter Titel für die Kontaktseite' } });
    const fresh = plan(pages);
    const pretty = plan(pages, { prepared });
    expect(kind(pretty.files[1].fx, 'title')).toBeUndefined(); // the prepared record was taken
    pretty.files[1] = fresh.files[1];
    expect(pretty).toEqual(fresh); // all other prepared records equal a fresh extract
    expect('prepared' in pretty).toBe(false);
    // Addresses with .html: the prepared (pretty) records no longer fit and are not used.
    const sitemapTxt = `<urlset><url><loc>${O}/kontakt.html</loc></url></urlset>`;
    expect(plan(pages, { prepared, sitemapTxt, pretty: false })).toEqual(plan(pages, { sitemapTxt, pretty: false }));
    // Nor after the text changed.
    const changed = pages.map(p => (p.path === 'kontakt.html' ? { ...p, html: p.html.replace('<title>Kontakt</title>', '') } : p));
    expect(kind(plan(changed, { prepared }).files[1].fx, 'title')?.label).toBe('Seitentitel fehlt');
  });

  it('keeps upper-case .HTML and index.htm pages of a CRLF site', () => {
    const p = plan(pagesOf(crlf()));
    expect(p.indexable).toEqual([`${O}/`, `${O}/produkte/PREISE`]);
    expect(kind(p.files[0].fx, 'lang')).toBeDefined();
    expect(kind(p.files[0].fx, 'alts')?.alts).toEqual([{ src: 'bilder/laden-innen.jpg', alt: 'Laden innen' }]);
    expect(kind(p.files[1].fx, 'desc')).toBeUndefined();
  });
});

describe('selecting HTML files', () => {
  it('leaves out tooling folders, error and verification pages, and non-HTML files', () => {
    const tree = [
      { path: 'dist', type: 'tree', sha: 't' },
      ...Object.keys(junk()).map(path => ({ path, type: 'blob', sha: 'x' })),
      { path: 'sub.html', type: 'commit', sha: 'c' },
    ];
    expect(htmlFiles(tree).map(e => e.path)).toEqual([
      'index.html', 'Vendor/seite.html', 'dist/seite.html', 'google-maps.html', 'kontakt.htm',
    ]);
  });

  it('takes the first 150 in tree order', () => {
    const tree = Array.from({ length: 200 }, (_, i) => ({ path: `s${200 - i}.html`, type: 'blob', sha: String(i) }));
    const got = htmlFiles(tree);
    expect(got).toHaveLength(150);
    expect(got[0].path).toBe('s200.html');
    expect(got[149].path).toBe('s51.html');
  });
});

describe('pretty addresses', () => {
  it.each([
    [undefined, true],
    ['', true],
    ['<urlset><url><loc>https://a.de/kontakt</loc></url></urlset>', true],
    ['<urlset><url><loc>https://a.de/</loc></url><url><loc>https://a.de/kontakt.HTM</loc></url></urlset>', false],
    ['<urlset><url><LOC>https://a.de/kontakt.html</LOC></url></urlset>', false],
  ])('sitemap %j → pretty %s', (txt, pretty) => {
    expect(isPretty(txt)).toBe(pretty);
  });
});

describe('pageUrlFor', () => {
  it.each([
    ['kontakt.html', O, true, `${O}/kontakt`],
    ['kontakt.html', O, false, `${O}/kontakt.html`],
    ['blog/index.html', O, true, `${O}/blog/`],
    ['blog/INDEX.HTM', O, false, `${O}/blog/`],
    ['index.html', O + '///', true, `${O}/`],
    ['myindex.html', O, true, `${O}/myindex`],
    ['docs/Seite.HTML', O, true, `${O}/docs/Seite`],
    ['seite.html.html', O, true, `${O}/seite.html`],
    ['über uns.html', O, true, `${O}/%C3%BCber%20uns`],
    ['a#b?c.html', O, false, `${O}/a%23b%3Fc.html`],
    ['100%.html', O, true, `${O}/100%25`],
    ["(c)_Müller's+1.htm", O, true, `${O}/(c)_M%C3%BCller's+1`],
  ])('%s on %s, pretty %s → %s', (path, base, pretty, url) => {
    expect(pageUrlFor(path, base, pretty)).toBe(url);
  });
});

describe('altFromFile', () => {
  it.each([
    ['bilder/team-bei-der-arbeit_2023.jpg', 'Team bei der arbeit'],
    ['IMG_1234.JPG', ''],
    ['DSC00123.jpg', ''],
    ['foto-3.png', ''],
    ['Bild.webp', ''],
    ['pic_0007_final', 'Pic final'],
    ['/img/m%C3%BCller%20und%20s%C3%B6hne.jpg?v=2#x', 'Müller und söhne'],
    ['über-uns.jpg', 'Über uns'],
    ['werkstatt--innen__2019-05.webp', 'Werkstatt innen'],
    ['logo_2x.png', 'Logo 2x'],
    ['https://cdn.example.de/a/b/Stuhl.Eiche.jpg', 'Stuhl.Eiche'],
    ['bilder/', ''],
    ['?x=1/a.jpg', ''],
    ['100%kaputt.jpg', ''],
    ['%E0%A4%A.png', ''],
  ])('%s → %j', (src, alt) => {
    expect(altFromFile(src)).toBe(alt);
  });
});

describe('title proposals', () => {
  const t70 = 'Möbel nach Maß aus Bielefeld für Küche, Bad, Flur und Wohnzimmer – Hol';
  it.each([
    { why: 'exactly 70 characters: none', html: doc(`<title>${t70}</title>`), label: undefined, value: undefined },
    { why: '71 characters: unticked, labelled with 71', html: doc(`<title>${t70}z</title>`), label: 'Seitentitel zu lang (71 Zeichen)', value: 'Möbel nach Maß aus Bielefeld für Küche, Bad, Flur und' },
    { why: '24 characters containing the heading: none', html: doc('<title>Möbel nach Maß – Start</title>', '<h1>Möbel nach Maß</h1>'), label: undefined, value: undefined },
    { why: 'heading written with ä where the title has ae counts as contained', html: doc('<title>Kaesekuchen backen</title>', '<h1>Käsekuchen</h1>'), label: undefined, value: undefined },
    { why: 'short title: cut heading, " | " and the old title', html: doc('<title>Start</title>', '<h1>Möbel nach Maß</h1>'), label: 'Seitentitel sehr kurz (5 Zeichen)', value: 'Möbel nach Maß | Start' },
    { why: 'short title without heading: none', html: doc('<title>Start</title>'), label: undefined, value: undefined },
    { why: 'no title, no heading: the brand alone', html: doc(''), label: 'Seitentitel fehlt', value: 'host-marke.de' },
    { why: 'empty title with a heading: heading | brand', html: doc('<title> </title>', '<h1>Treppen</h1>'), label: 'Seitentitel fehlt', value: 'Treppen | host-marke.de' },
    { why: 'a cut heading without whitespace stays 45 long', html: doc('', `<h1>${'x'.repeat(50)}</h1>`), label: 'Seitentitel fehlt', value: 'x'.repeat(45) + ' | host-marke.de' },
  ])('$why', ({ html, label, value }) => {
    const fx = plan([{ path: 'seite.html', sha: 's', html }], { base: 'https://www.host-marke.de/' }).files[0]?.fx ?? [];
    const t = kind(fx, 'title');
    expect(t?.label).toBe(label);
    expect(t?.value).toBe(value);
    if (t) expect(t.on).toBe(label === 'Seitentitel fehlt');
  });
});

describe('brand', () => {
  const home = (head: string) => ({ path: 'index.html', sha: 'i', html: doc(head, '<h1>Start</h1><p>' + 'Text '.repeat(20) + '</p>') });
  const brandOf = (pages: RepoPage[]) => plan(pages, { base: 'https://www.marke-beispiel.de/' }).brand;
  it.each([
    ['og:site_name, property compared without case', [home('<meta property="OG:Site_Name" content=" Holz  &amp; Werk "><title>A | B</title>')], 'Holz & Werk'],
    ['empty og:site_name falls back to the title', [home('<meta property="og:site_name" content=""><title>Start | Holzwerk</title>')], 'Holzwerk'],
    ['"|" separator, last part', [home('<title>Start | Möbel | Holzwerk GmbH</title>')], 'Holzwerk GmbH'],
    ['en dash separator', [home('<title>Möbel nach Maß – Holzwerk</title>')], 'Holzwerk'],
    ['hyphen separator', [home('<title>Möbel - Holzwerk</title>')], 'Holzwerk'],
    ['a hyphen inside a word is no separator', [home('<title>Holzwerk-Bielefeld</title>')], 'marke-beispiel.de'],
    ['no home page at the root', [{ ...home('<title>A | B</title>'), path: 'blog/index.html' }], 'marke-beispiel.de'],
    ['index.htm at the root is the home page', [{ ...home('<title>A | Htm-Marke</title>'), path: 'INDEX.HTM' }], 'Htm-Marke'],
  ])('%s', (_, pages, brand) => {
    expect(brandOf(pages)).toBe(brand);
  });
});

describe('page proposals', () => {
  it('description falls back to title and host when the page has no text', () => {
    expect(kind(one(doc('<title>Leere Seite</title>')), 'desc')?.value).toBe('Leere Seite – mehr erfahren auf holzwerk-bielefeld.de.');
    expect(kind(one(doc('')), 'desc')?.value).toBe('holzwerk-bielefeld.de – mehr erfahren auf holzwerk-bielefeld.de.');
  });

  it.each([
    ['<meta property="og:type" content="website">', false],
    ["<meta content=website property='OG:TYPE'>", false],
    ['<meta-data property="og:type" content="website">', true],
    ['<meta name="og:type" content="website">', true],
  ])('og:type from %s → proposed %s', (tag, proposed) => {
    const og = kind(one(doc(`<title>Ein ordentlicher Titel mit Länge</title>${tag}`)), 'og')?.og ?? [];
    expect(og.includes('og:type')).toBe(proposed);
  });

  it.each([
    ['<link rel="canonical" href="/seite">', false],
    ['<link rel="canonical" href="http://[::1">', false],
    ["<link href='x' REL='alternate Canonical'>", false],
    ['<link rel=canonical href="http://[kaputt">', false],
    ['<link rel="canonical-ish" href="/a">', true],
    ['<link-preview rel="canonical" href="/a">', true],
    ['', true],
  ])('canonical link %s → proposed %s', (tag, proposed) => {
    expect(kind(one(doc(tag)), 'canonical') !== undefined).toBe(proposed);
  });

  it('lists each image source once, in first-occurrence order', () => {
    const html = doc('', '<img src="b.jpg"><img data-src="a.jpg"><img src="b.jpg"><img><img src="" alt><img src="c.png" alt="">');
    expect(kind(one(html), 'alts')).toMatchObject({ label: '2 Bilder ohne Alt-Text', alts: [{ src: 'b.jpg', alt: 'B' }, { src: 'a.jpg', alt: 'A' }] });
  });

  it('counts of one in the singular', () => {
    const p = plan([{ path: 'a.html', sha: '1', html: doc('<title>t</title>', '<img src="team.jpg">') }]);
    expect(kind(p.files[0].fx, 'alts')?.label).toBe('1 Bild ohne Alt-Text');
    expect(p.site[0]).toMatchObject({ id: 'sitemap', hint: '1 Seite – Inhaltsverzeichnis für Google.' });
  });

  it('skips incomplete, noindex and redirecting pages and keeps them out of the sitemap', () => {
    const p = plan([
      { path: 'a.html', sha: '1', html: '<html><head><title>x</title></html>' },
      { path: 'b.html', sha: '2', html: doc('<meta name="robots" content="noarchive,NoIndex">') },
      { path: 'c.html', sha: '3', html: doc('<meta http-equiv=refresh content="0;url=/">') },
      { path: 'd.html', sha: '4', html: '<HEAD ><title>ok</title></head >' },
      { path: 'e.html', sha: '5', html: '<header></header>' },
      { path: 'f.html', sha: '6', html: doc('<meta name="robots" content="NONE">') },
      { path: 'g.html', sha: '7', html: doc('<meta name="robots" content="nonexistent">') },
    ]);
    expect(p.skipped).toEqual([
      { path: 'a.html', why: 'kein vollständiges HTML' },
      { path: 'b.html', why: 'für Google gesperrt (noindex)' },
      { path: 'c.html', why: 'Weiterleitungsseite' },
      { path: 'e.html', why: 'kein vollständiges HTML' },
      { path: 'f.html', why: 'für Google gesperrt (noindex)' },
    ]);
    expect(p.indexable).toEqual([`${O}/d`, `${O}/g`]);
    expect(p.site[0]).toMatchObject({ id: 'sitemap', hint: '2 Seiten – Inhaltsverzeichnis für Google.' });
  });
});

describe('description proposals from the page text', () => {
  const TEL = 'Rufen Sie uns an, wir beraten Sie gern zu Küche, Bad und Einbauschrank.';
  it.each([
    ['heading and paragraph keep a blank between them', '<h1>Kontakt</h1><p>Tel. 0521 123456</p>', 'Kontakt Tel. 0521 123456'],
    ['list items and cells', '<ul><li>Küchen</li><li>Bäder</li></ul><table><tr><td>Mo</td><td>8–17</td></tr></table>', 'Küchen Bäder Mo 8–17'],
    ['a line break', 'Holzwerk<br>Bielefeld', 'Holzwerk Bielefeld'],
    ['text after a closed block', '<div><p>Oben</p>unten</div>', 'Oben unten'],
    ['inline elements stay glued as written', '<p><b>Holz</b>werk <i>Biele</i>feld</p>', 'Holzwerk Bielefeld'],
    ['scripts and styles are no text', '<h2>Wir</h2><script>var x=1</script><style>p{}</style><p>bauen</p>', 'Wir bauen'],
  ])('%s', (_, body, value) => {
    expect(kind(one(doc('<title>Ein ordentlicher Titel mit Länge</title>', body)), 'desc')?.value).toBe(value);
  });

  it.each([
    ['23 characters from the text', false, '<h1>Kontakt</h1><p>Tel. 0521 123456</p>'],
    ['69 characters', false, `<p>${'a'.repeat(69)}</p>`],
    ['70 characters', true, `<p>${'a'.repeat(70)}</p>`],
    ['a long heading and paragraph', true, `<h1>Kontakt</h1><p>${TEL}</p>`],
    ['the title-and-host fallback (54 characters)', false, ''],
  ])('%s: ticked %s', (_, on, body) => {
    const p = kind(one(doc('<title>Leere Seite</title>', body)), 'desc')!;
    expect(p.on).toBe(on);
    expect(p.hint).toBe(on
      ? 'Der graue Text unter dem Titel in Google (70–160 Zeichen). Gern noch anpassen.'
      : `Vorschlag mit nur ${p.value!.length} Zeichen – zu kurz, um ihn so zu veröffentlichen. Auf 70–160 Zeichen ergänzen, dann Haken setzen.`);
  });

  it.each([
    ['a short description proposal', '<h1>Kontakt</h1><p>Tel. 0521 123456</p>', 'og:title, og:description, og:url, og:type – og:description erst, wenn die Beschreibung angehakt ist'],
    ['a long one', `<p>${TEL}</p>`, 'og:title, og:description, og:url, og:type'],
  ])('og hint after %s', (_, body, hint) => {
    expect(kind(one(doc('<title>Ein ordentlicher Titel mit Länge</title>', body)), 'og')?.hint).toBe(hint);
  });
});

describe('site-wide proposals', () => {
  const pages = ['index.html', 'a.html', 'b.html', 'c/index.html', 'd.html', 'e.html'].map(path => ({ path, sha: path, html: doc('<title>t</title>') }));
  const loc = (...paths: string[]) => `<?xml version="1.0"?>\n<urlset>\n${paths.map(p => `<url><loc>${p}</loc></url>`).join('\n')}\n</urlset>\n`;

  it.each([
    { why: 'no sitemap: create it', sitemapTxt: undefined, out: { label: 'Sitemap anlegen (sitemap.xml)', hint: '6 Seiten – Inhaltsverzeichnis für Google.', on: true } },
    { why: 'empty sitemap: create it', sitemapTxt: '', out: { label: 'Sitemap anlegen (sitemap.xml)' } },
    {
      why: 'more than four missing: four shown and " …"', sitemapTxt: loc(`${O}/`),
      out: { label: 'Sitemap ergänzen (5 Seiten fehlen)', hint: '/a, /b, /c/, /d …', missing: [`${O}/a`, `${O}/b`, `${O}/c/`, `${O}/d`, `${O}/e`] },
    },
    {
      why: 'other host form: every page missing', sitemapTxt: loc('https://holzwerk-bielefeld.de/', 'https://holzwerk-bielefeld.de/a'),
      out: { label: 'Sitemap ergänzen (6 Seiten fehlen)' },
    },
    {
      why: 'trailing slashes and XML escapes compare equal', sitemapTxt: loc(O, `${O}/a/`, `${O}/b//`, `${O}/c`, `${O}/d?x=1&amp;y=2`, `${O}/e`),
      out: { label: 'Sitemap ergänzen (1 Seite fehlt)', hint: '/d', missing: [`${O}/d`] },
    },
    { why: 'all listed: none', sitemapTxt: loc(`${O}/`, `${O}/a`, `${O}/b`, `${O}/c/`, `${O}/d`, `${O}/e`), out: undefined },
    { why: 'a sitemap index is never changed', sitemapTxt: '<SitemapIndex><sitemap><loc>https://x/s.xml</loc></sitemap></SitemapIndex>', out: undefined },
  ])('$why', ({ sitemapTxt, out }) => {
    const p = plan(pages, { sitemapTxt, robotsTxt: 'Sitemap: x' });
    const sm = kind(p.site, 'sitemap');
    if (out === undefined) expect(sm).toBeUndefined();
    else expect(sm).toMatchObject({ id: 'sitemap', on: true, ...out });
  });

  it.each([
    { why: 'no robots.txt: create it', robotsTxt: undefined, label: 'robots.txt anlegen', hint: 'Erlaubt Google alles und zeigt auf die Sitemap.', warn: '' },
    { why: 'without a Sitemap line: extend it', robotsTxt: 'User-agent: *\nAllow: /\n# sitemap: kommt', label: 'Sitemap in robots.txt eintragen', hint: `Sitemap: ${O}/sitemap.xml`, warn: '' },
    { why: 'an indented, lower-case Sitemap line: none', robotsTxt: 'User-agent: *\r\n   sitemap: https://x/s.xml\r\n', label: undefined, hint: undefined, warn: '' },
    { why: 'blocking everything: only warned about', robotsTxt: 'User-agent: *\nDisallow: /\n', label: 'Sitemap in robots.txt eintragen', hint: `Sitemap: ${O}/sitemap.xml`, warn: ROBOTS_WARN },
    { why: 'blocking one crawler: no warning', robotsTxt: 'User-agent: Bingbot\nDisallow: /\nSitemap: x', label: undefined, hint: undefined, warn: '' },
  ])('$why', ({ robotsTxt, label, hint, warn }) => {
    const p = plan(pages, { robotsTxt, sitemapTxt: loc(`${O}/`, `${O}/a`, `${O}/b`, `${O}/c/`, `${O}/d`, `${O}/e`) });
    const rb = kind(p.site, 'robots');
    expect(rb?.label).toBe(label);
    expect(rb?.hint).toBe(hint);
    expect(p.warn).toBe(warn);
  });

  it('sitemap comes before robots', () => {
    expect(plan(pages).site.map(s => s.id)).toEqual(['sitemap', 'robots']);
  });
});

describe('pages robots.txt shuts out', () => {
  const BLOCKED = 'für Google gesperrt (robots.txt)';

  it('the sitemap gains only the ordinary pages, each on its own; the blocked page gets no proposal', () => {
    const site = intern();
    const p = plan(pagesOf(site), {
      base: LENZ_BASE + '/', sitemapTxt: site['sitemap.xml'], robotsTxt: site['robots.txt'], pretty: isPretty(site['sitemap.xml']),
    });
    expect(p.site).toEqual([{
      id: 'sitemap', label: 'Sitemap ergänzen (2 Seiten fehlen)', hint: '/kontakt, /leistungen', on: true,
      missing: [`${LENZ_BASE}/kontakt`, `${LENZ_BASE}/leistungen`],
    }]);
    expect(p.skipped).toEqual([
      { path: 'aktion.html', why: 'für Google gesperrt (noindex)' },
      { path: 'intern/preise.html', why: BLOCKED },
    ]);
    expect(p.files.map(f => f.path)).toEqual(['index.html', 'kontakt.html', 'leistungen.html']);
    expect(p.indexable).toEqual([`${LENZ_BASE}/`, `${LENZ_BASE}/kontakt`, `${LENZ_BASE}/leistungen`]);
  });

  // The live address is what a crawler asks for, so the rules are matched against it, not the file's path.
  it.each([
    { why: 'a folder shut out', robots: 'Disallow: /intern/', path: 'intern/preise.html', pretty: true, blocked: true },
    { why: 'a longer Allow wins', robots: 'Disallow: /intern/\nAllow: /intern/offen', path: 'intern/offen.html', pretty: true, blocked: false },
    { why: '".html$" against an address without .html', robots: 'Disallow: /*.html$', path: 'kontakt.html', pretty: true, blocked: false },
    { why: '".html$" against an address with .html', robots: 'Disallow: /*.html$', path: 'kontakt.html', pretty: false, blocked: true },
    { why: 'a name outside ASCII, percent-encoded in the address', robots: 'Disallow: /über', path: 'über uns.html', pretty: true, blocked: true },
    { why: 'a rule for another crawler only', robots: 'User-agent: Bingbot\nDisallow: /', path: 'kontakt.html', pretty: true, blocked: false },
  ])('$why: skipped $blocked', ({ robots, path, pretty, blocked }) => {
    const robotsTxt = (robots.startsWith('User-agent') ? '' : 'User-agent: *\n') + robots + '\nSitemap: x\n';
    const p = plan([{ path, sha: 's', html: doc('') }], { robotsTxt, pretty });
    expect(p.skipped).toEqual(blocked ? [{ path, why: BLOCKED }] : []);
    expect(p.files).toHaveLength(blocked ? 0 : 1);
    expect(p.site[0]?.missing ?? []).toHaveLength(blocked ? 0 : 1);
  });

  it('a site shut out whole: warned about; no empty sitemap, and no Sitemap line pointing to none', () => {
    const p = plan([{ path: 'index.html', sha: 's', html: doc('') }], { robotsTxt: 'User-agent: *\nDisallow: /\n' });
    expect(p.skipped).toEqual([{ path: 'index.html', why: BLOCKED }]);
    expect(p.site).toEqual([]);
    expect(p.warn).toBe(ROBOTS_WARN);
  });
});
