import '../analysis/dom';
import { describe, expect, test } from 'vitest';
import { extract, GENERIC_LINKS, readPage } from '../../../web/engine/extract';
import { runChecks } from '../../../web/engine/checks';
import { crawlSite } from '../../../web/analysis/site/crawl';
import { goodRecord } from '../analysis/record';
import { fakeSite, ORIGIN, startRes } from '../analysis/site/fake-site';

const PAGE = 'https://www.tischlerei-beispiel.de/leistungen/';
const x = (html: string, url = PAGE) => extract(html, url);

describe('head fields', () => {
  test.each<[string, string, Record<string, unknown>]>([
    ['absent title, meta and lang', '<p>nur Text</p>',
      { title: null, desc: null, robotsMeta: '', viewport: null, lang: '', canonical: null, twitter: null, favicon: false }],
    ['empty title and content-less meta', '<title> </title><meta name="description"><meta name=viewport content="">',
      { title: '', desc: '', viewport: '' }],
    ['first of each wins, names in any ASCII case, contents cleaned',
      `<html lang="de-DE "><title>\n Erster  Titel </title><title>Zweiter</title>
       <meta NAME="Description" content="  Gute\tArbeit ">
       <meta name="description" content="zweite">
       <meta name="ROBOTS" content="NoIndex, follow"><meta name="twitter:card" content="summary">`,
      { title: 'Erster Titel', desc: 'Gute Arbeit', robotsMeta: 'NoIndex, follow', lang: 'de-DE ', twitter: 'summary' }],
    ['open graph by property only',
      `<meta property="OG:Title" content="T"><meta property="og:description" content="D">
       <meta name="og:image" content="falsch"><meta property="og:image" content="/bild.jpg"><meta property="og:url">`,
      { og: { title: 'T', desc: 'D', image: '/bild.jpg', url: '' } }],
    ['canonical resolved against the page, base element ignored',
      '<base href="https://anders.example/"><link rel="alternate canonical" href="../kontakt?x=1#a">',
      { canonical: 'https://www.tischlerei-beispiel.de/kontakt?x=1#a' }],
    ['canonical without href is the page itself', '<link rel=CANONICAL>', { canonical: PAGE }],
    ['canonical that does not resolve', '<link rel=canonical href="http://[zz">', { canonical: null }],
    ['rel containing the word icon', '<link rel="alternate icon" href="/f.svg">', { favicon: true }],
    ['rel exactly shortcut icon', '<link rel="Shortcut Icon" href="/f.ico">', { favicon: true }],
    ['rel exactly apple-touch-icon', '<link rel="apple-touch-icon" href="/a.png">', { favicon: true }],
    ['rel that only resembles an icon', '<link rel="apple-touch-icon-precomposed" href="/a.png"><link rel="icons">', { favicon: false }],
  ])('%s', (_, html, fields) => expect(x(html)).toMatchObject(fields));
});

describe('headings, images and contacts', () => {
  test('headings in document order, empty ones dropped', () => {
    const d = x('<h1> Tischlerei </h1><h1></h1><h2>A</h2><section><h1>B <b>fett</b></h1><h2> </h2><h2>C</h2></section>');
    expect(d.h1).toEqual(['Tischlerei', 'B fett']);
    expect(d.h2).toEqual(['A', 'C']);
  });

  test('images without alt list src, then data-src, then the empty text; empty alt counts as present', () => {
    const d = x(`<img src="a.jpg" alt="Werkstatt  innen"><img src="b.jpg"><img src="" data-src="c.jpg">
      <img data-src=""><img alt=""><img alt="  "><picture><img src="d.jpg" ALT="Tür"></picture>`);
    expect(d.images).toBe(7);
    expect(d.imgNoAlt).toEqual(['b.jpg', 'c.jpg', '']);
    expect(d.imgAltTexts).toEqual(['Werkstatt innen', 'Tür']);
  });

  test('mixed content counts src and stylesheet hrefs over http:, only on https pages', () => {
    const html = `<img src="HTTP://a.example/x.jpg"><script src="http://a.example/s.js"></script>
      <iframe src="http://a.example/"></iframe><link rel="Stylesheet" href="http://a.example/s.css">
      <link rel="stylesheet preload" href="http://a.example/t.css"><link rel="icon" href="http://a.example/i.png">
      <img src="https://a.example/y.jpg"><img src="//a.example/z.jpg"><video src="http://a.example/v.mp4"></video>`;
    expect(x(html).mixed).toBe(4);
    expect(x(html, 'http://www.tischlerei-beispiel.de/').mixed).toBe(0);
  });

  test('microdata and telephone links', () => {
    expect(x('<div itemscope itemtype="https://schema.org/Person"><span itemtype="">x</span></div>')).toMatchObject({ microdata: 2, tel: false });
    expect(x('<a href="TEL:+495211234">Anrufen</a>').tel).toBe(true);
    expect(x('<a>tel:+49</a><a href=" tel:+49">x</a>').tel).toBe(false);
  });
});

describe('JSON-LD types', () => {
  const ld = (...blocks: string[]) => x(blocks.map(b => `<script type="application/ld+json">${b}</script>`).join('')).schema;

  test.each<[string, string[], string[]]>([
    ['single type and type lists', ['{"@type":"LocalBusiness"}', '{"@type":["Organization","Brand"]}'], ['LocalBusiness', 'Organization', 'Brand']],
    ['@graph members, types of the holder first',
      ['{"@context":"https://schema.org","@type":"WebSite","@graph":[{"@type":"Person"},{"@type":"WebPage","@graph":{"@type":"FAQPage"}}]}'],
      ['WebSite', 'Person', 'WebPage', 'FAQPage']],
    ['nested objects under other members are not visited',
      ['{"@type":"Article","publisher":{"@type":"Organization"},"mainEntity":[{"@type":"Question"}]}'], ['Article']],
    ['top-level lists, nulls and scalars', ['[null, 3, "x", {"@type":"Store"}, [{"@type":"Event"}]]'], ['Store', 'Event']],
    ['duplicates kept in order', ['{"@type":"Person"}', '{"@type":"Person"}'], ['Person', 'Person']],
    ['broken block contributes nothing, the next one does', ['{"@type": "Store",}', '', '{"@type":"Bakery"}'], ['Bakery']],
    ['empty @type and @graph', ['{"@type":"","@graph":[]}', '{"@type":[],"@graph":{"@type":"Hotel"}}'], ['Hotel']],
  ])('%s', (_, blocks, types) => expect(ld(...blocks)).toEqual(types));

  test('type attribute in any case; other script types ignored', () => {
    const d = x('<script type="Application/LD+JSON">{"@type":"A"}</script><script type="application/json">{"@type":"B"}</script><script>{"@type":"C"}</script>');
    expect(d.schema).toEqual(['A']);
  });

  test('a deeply nested block neither throws nor loses order', () => {
    const deep = '['.repeat(20000) + '{"@type":"Deep"}' + ']'.repeat(20000);
    expect(ld('{"@type":"Top"}', deep)).toEqual(['Top', 'Deep']);
  });
});

describe('link walk', () => {
  const links = (body: string) => {
    const d = x(body);
    return { ...d.links, impressum: d.impressum, datenschutz: d.datenschutz };
  };

  test.each<[string, string, Record<string, unknown>]>([
    ['same host with and without www, relative targets', '<a href="/">Start</a><a href="https://tischlerei-beispiel.de/kontakt">Kontakt</a><a href="?p=2">2</a><a href="">leer</a>',
      { internal: 4, external: 0 }],
    ['another subdomain and another site are external', '<a href="https://shop.tischlerei-beispiel.de/">Shop</a><a href="https://www2.tischlerei-beispiel.de/">x</a><a href="http://example.org">y</a>',
      { internal: 0, external: 3 }],
    ['anchors, javascript, mailto and tel are not counted', '<a href="#top">Nach oben</a><a href="JavaScript:void(0)">x</a><a href="MAILTO:a@b.de">Mail</a><a href="tel:123">Tel</a><a>ohne href</a>',
      { internal: 0, external: 0 }],
    ['root-relative look-alikes that reach another host', '<a href="/\\\\evil.example/">a</a><a href="/\t/evil.example/">b</a><a href="\\\\evil.example">c</a><a href="/\n/evil.example">d</a>',
      { internal: 0, external: 4 }],
    ['root-relative paths stay internal', '<a href="/a//b">a</a><a href="/ä ö?x=//y#//z">b</a><a href="/%2F%2Fevil.example">c</a>', { internal: 3, external: 0 }],
    ['unresolvable target is skipped', '<a href="http://[::1">kaputt</a><a href="https://a b.de/">leer</a>', { internal: 0, external: 0 }],
    ['mailto imprint sets the flag but counts nowhere', '<a href="mailto:info@t.de">Impressum</a>', { impressum: true, datenschutz: false, internal: 0, external: 0 }],
    ['flags from target or text in any case', '<a href="/legal-notice">Rechtliches</a><a href="#x">PRIVACY Policy</a>', { impressum: true, datenschutz: true }],
    ['imprint in the text', '<a href="/seite">Das IMPRESSUM lesen</a>', { impressum: true, datenschutz: false }],
    ['neither', '<a href="/kontakt">Kontakt</a>', { impressum: false, datenschutz: false }],
    ['generic texts match the whole cleaned text in any case', '<a href="/a"> Mehr  Erfahren </a><a href="/b">HIER</a><a href="/c">mehr erfahren über uns</a><a href="https://x.de">Read more</a><a href="#c">hier</a>',
      { internal: 3, external: 1, generic: 3 }],
    ['generic image link has no text', '<a href="/a"><img alt="mehr"></a>', { generic: 0, internal: 1 }],
  ])('%s', (_, body, expected) => expect(links(body)).toMatchObject(expected));

  test('the generic list', () => {
    expect(GENERIC_LINKS).toEqual(['hier', 'klicken', 'hier klicken', 'mehr', 'mehr erfahren', 'weiter', 'weiterlesen', 'link', 'click here', 'here', 'read more', 'more', 'learn more']);
  });
});

describe('visible text', () => {
  test('script, style, noscript, svg, template and iframe content is left out', () => {
    const d = x(`<head><title>Kopf</title><style>p{}</style></head><body>
      Eins <script>var zwei</script><style>.x{}</style><noscript>Bitte JS</noscript>
      <svg><text>Grafik</text><title>T</title></svg><template><p>Vorlage</p></template>
      <iframe>Rahmen</iframe><div>Drei<!-- Kommentar --> Vier</div></body>`);
    expect(d.text).toBe('Eins Drei Vier');
    expect(d.words).toBe(3);
  });

  test('text after a hidden element that ends several nested elements still counts', () => {
    const d = x(`<main><section><div><p>Eins<script>x</script></p></div></section></main>Zwei
      <ul><li><svg><g><text>nein</text></g></svg></li></ul><p><b>Drei<noscript>nein</noscript></b><i>Vier</i></p><style>nein</style>`);
    expect(d.text).toBe('EinsZwei DreiVier');
    expect(d.words).toBe(2);
  });

  test('adjacent elements without white space run together', () => {
    const d = x('<p>Holz</p><p>arbeiten</p> <span>und</span><b>mehr</b>');
    expect(d.text).toBe('Holzarbeiten undmehr');
    expect(d.words).toBe(2);
  });

  test('first100 joins the first hundred words by single blanks', () => {
    const list = Array.from({ length: 150 }, (_, i) => `Wort${i}`);
    const d = x(`<p>${list.join(' –\n ')}</p>`);
    expect(d.words).toBe(150);
    expect(d.first100).toBe(list.slice(0, 100).join(' '));
    // A long first word pushes the hundredth beyond any fixed head of the text.
    const long = ['x'.repeat(5000), ...list];
    expect(x(`<p>${long.join(' ')}</p>`).first100).toBe(long.slice(0, 100).join(' '));
  });

  test('firstP is the first paragraph of at least 60 cleaned characters, searched in the whole document', () => {
    const sixty = 'a'.repeat(59) + 'b';
    const d = x(`<p>kurz</p><noscript><p>${'n'.repeat(70)}</p></noscript><p>  ${sixty}  </p>`);
    expect(d.firstP).toBe('n'.repeat(70));
    expect(x(`<p>${'a'.repeat(59)}</p>`).firstP).toBe('');
    expect(x(`<p>${sixty}</p>`).firstP).toBe(sixty);
  });
});

describe('bad input never throws', () => {
  test.each<[string, string, Record<string, unknown>]>([
    ['empty body', '', { title: null, text: '', words: 0, first100: '', h1: [], images: 0, links: { internal: 0, external: 0, generic: 0 } }],
    ['not HTML at all', '%PDF-1.4 \u0001 binär', { title: null, text: '%PDF-1.4 \u0001 binär', words: 3, schema: [] }],
    ['JSON', '{"@type":"Store"}', { text: '{"@type":"Store"}', schema: [], words: 2 }],
    ['unclosed everything', '<html><head><title>Offen<body><div><p><a href="/x">Link', { title: 'Offen<body><div><p><a href="/x">Link', text: '', links: { internal: 0, external: 0, generic: 0 } }],
    ['unclosed body content', '<div><p>Eins<p>Zwei<a href="/x">Link', { text: 'EinsZweiLink', words: 1, links: { internal: 1, external: 0, generic: 1 } }],
    ['frameset', '<frameset><frame src="a.html"></frameset>', { text: '', words: 0 }],
  ])('%s', (_, html, fields) => expect(x(html)).toMatchObject(fields));

  test('a page address that is no absolute address resolves nothing', () => {
    const d = x('<a href="/a">a</a><a href="https://x.de/">x</a><link rel=canonical href="/c">', 'kein-link');
    // The URL parser refuses every target, even an absolute one, when the base is unusable.
    expect(d.links).toEqual({ internal: 0, external: 0, generic: 0 });
    expect(d.canonical).toBeNull();
  });
});

const LINK_PAGE = 'https://www.maler-beispiel.de/leistungen/innen.html';

describe('the link targets of a page', () => {
  test('on-site targets only, each once, in document order; www and non-www are one site', () => {
    const html = `<a href="/a">A</a><a href="/a#x">A again</a><a href="https://maler-beispiel.de/b">B</a>
      <a href="https://anderer.de/">fremd</a><a href="https://shop.maler-beispiel.de/">Subdomain</a>
      <a href="mailto:x@y.de">Mail</a><a href="javascript:alert(1)">JS</a><map><area href="/c"></map><a>no href</a>`;
    expect(readPage(html, LINK_PAGE).links).toEqual({
      internal: ['https://www.maler-beispiel.de/a', 'https://maler-beispiel.de/b', 'https://www.maler-beispiel.de/c'],
      over: 0,
    });
  });

  test('a base element moves relative links', () => {
    const html = '<head><base href="/de/"></head><a href="kontakt">K</a>';
    expect(readPage(html, LINK_PAGE).links.internal).toEqual(['https://www.maler-beispiel.de/de/kontakt']);
  });

  test('a page linking to 10 000 pages keeps the first `max` and counts the rest', () => {
    const html = Array.from({ length: 10_000 }, (_, i) => `<a href="/p${i}">${i}</a>`).join('');
    const { links } = readPage(html, LINK_PAGE, 1000);
    expect(links.internal).toHaveLength(1000);
    expect(links.over).toBe(9000);
  }, 30_000);
});

// The check counts a page's internal links and the site audit follows them: one rule decides both.
describe('one rule for internal links in the check and the site audit', () => {
  test.each<[string, string, number]>([
    ['a relative link', '<a href="kontakt">K</a>', 1],
    ['the same site without www', '<a href="https://tischlerei-holz.de/kontakt">K</a>', 1],
    ['a base element moves relative links', '<base href="/de/"><a href="kontakt">K</a>', 1],
    ['a base element on another site', '<base href="https://cdn.example.org/"><a href="kontakt">K</a>', 0],
    ['an image-map area', '<map><area href="/kontakt"></map>', 1],
    ['the same host on another port', '<a href="https://www.tischlerei-holz.de:8443/kontakt">K</a>', 0],
    ['the same host over ftp', '<a href="ftp://www.tischlerei-holz.de/datei">F</a>', 0],
    ['another subdomain', '<a href="https://shop.tischlerei-holz.de/">S</a>', 0],
  ])('%s', async (_name, links, internal) => {
    const body = `<!doctype html><html lang="de"><head><title>Start</title></head><body>${links}</body></html>`;
    const d = extract(body, ORIGIN + '/');
    const check = runChecks(goodRecord({ ...d, url: ORIGIN + '/' })).find(c => c.id === 'internal')!;
    const site = fakeSite({ '/': { body } });
    const audit = await crawlSite(startRes('', null), 10, { fetch: site.fetch });
    expect({ check: check.found.split(' ')[0], crawl: audit.pages.find(p => p.url === ORIGIN + '/')!.links.length })
      .toEqual({ check: String(internal), crawl: internal });
  });
});
