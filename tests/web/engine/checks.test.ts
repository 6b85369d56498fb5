import { describe, expect, test } from 'vitest';
import '../analysis/dom';
import { CATS, runChecks, schemaSnippet, suggestDesc } from '../../../web/engine/checks';
import { extract } from '../../../web/engine/extract';
import type { Check, PageRecord } from '../../../web/engine/types';
import { goodRecord } from '../analysis/record';

const check = (id: string, over: Partial<PageRecord> = {}): Check => {
  const c = runChecks(goodRecord(over)).find(k => k.id === id);
  if (!c) throw new Error('no check ' + id);
  return c;
};
const sv = (id: string, over: Partial<PageRecord>) => check(id, over).status;

describe('catalogue shape', () => {
  const ALL = ['status', 'https', 'index', 'robots', 'sitemap', 'viewport', 'lang', 'canonical', 'ttfb', 'size', 'redirects', 'schema', 'mixed', 'favicon',
    'title', 'desc', 'h1', 'h2', 'words', 'alt', 'internal', 'linktext',
    'kwTitle', 'kwH1', 'kwDesc', 'kwUrl', 'kwFirst', 'kwDens', 'kwH2', 'kwAlt',
    'og', 'ogImg', 'twitter', 'tel', 'impressum', 'local'];
  const weight = (cs: Check[]) => cs.reduce((s, c) => s + c.w, 0);

  test('search term, https and images: 36 checks in catalogue order, weight 144, all ok on a good page', () => {
    const cs = runChecks(goodRecord());
    expect(cs.map(c => c.id)).toEqual(ALL);
    expect(weight(cs)).toBe(144);
    expect(cs.filter(c => c.status !== 'ok').map(c => [c.id, c.status, c.found])).toEqual([]);
    const per = (k: string) => cs.filter(c => c.cat === k);
    expect([per('tech').length, per('content').length, per('kw').length, per('social').length]).toEqual([14, 8, 8, 6]);
    expect([weight(per('tech')), weight(per('content')), weight(per('kw')), weight(per('social'))]).toEqual([64, 37, 30, 13]);
  });

  test('no gain text repeats the label „Bringt“ that the views put before it', () => {
    const cs = runChecks(goodRecord({ imgNoAlt: ['a.jpg'], images: 1 }));
    expect(cs.filter(c => /^bringt\b/i.test(c.gain)).map(c => c.id)).toEqual([]);
  });

  test('without a search term: 28 checks, weight 114', () => {
    const cs = runChecks(goodRecord({ kw: '' }));
    expect(cs.length).toBe(28);
    expect(weight(cs)).toBe(114);
    expect(cs.some(c => c.cat === 'kw')).toBe(false);
  });

  test('an http page has no mixed check; a page without images gets alt as info and no kwAlt', () => {
    const http = runChecks(goodRecord({ https: false, url: 'http://fotograf-bielefeld.de/', mixed: 5 }));
    expect(http.filter(c => c.cat === 'tech').length).toBe(13);
    expect(http.find(c => c.id === 'mixed')).toBeUndefined();
    const noImg = runChecks(goodRecord({ images: 0, imgAltTexts: [] }));
    expect(noImg.find(c => c.id === 'alt')).toMatchObject({ status: 'info', found: 'Keine Bilder' });
    expect(noImg.find(c => c.id === 'kwAlt')).toBeUndefined();
  });

  test('CATS in display order', () => {
    expect(CATS).toEqual([
      { key: 'tech', label: 'Technik' }, { key: 'content', label: 'Inhalt' }, { key: 'kw', label: 'Suchbegriff' },
      { key: 'social', label: 'Social & Lokal' }, { key: 'speed', label: 'Tempo' },
    ]);
  });
});

describe('boundaries', () => {
  const len = (n: number) => 'x'.repeat(n);
  test.each<[string, Partial<PageRecord>, string]>([
    ['title', { title: len(29) }, 'warn'], ['title', { title: len(30) }, 'ok'], ['title', { title: len(65) }, 'ok'], ['title', { title: len(66) }, 'warn'],
    ['title', { title: '' }, 'bad'], ['title', { title: null }, 'bad'],
    // Length in UTF-16 code units: 15 emoji are 30 units.
    ['title', { title: '📷'.repeat(15) }, 'ok'],
    ['desc', { desc: len(69) }, 'warn'], ['desc', { desc: len(70) }, 'ok'], ['desc', { desc: len(160) }, 'ok'], ['desc', { desc: len(161) }, 'warn'],
    ['desc', { desc: '' }, 'bad'],
    ['ttfb', { ms: 800 }, 'ok'], ['ttfb', { ms: 801 }, 'warn'], ['ttfb', { ms: 1800 }, 'warn'], ['ttfb', { ms: 1801 }, 'bad'],
    ['size', { size: 614_400 }, 'ok'], ['size', { size: 614_912 }, 'warn'], ['size', { size: 614_911 }, 'ok'],
    ['size', { size: 1600 * 1024 + 511 }, 'warn'], ['size', { size: 1600 * 1024 + 512 }, 'bad'],
    ['words', { words: 299 }, 'bad'], ['words', { words: 300 }, 'warn'], ['words', { words: 599 }, 'warn'], ['words', { words: 600 }, 'ok'],
    ['alt', { images: 5, imgNoAlt: ['a'] }, 'warn'], ['alt', { images: 5, imgNoAlt: ['a', 'b'] }, 'bad'], ['alt', { images: 10, imgNoAlt: ['a', 'b'] }, 'warn'],
    ['redirects', { redirects: 1 }, 'ok'], ['redirects', { redirects: 2 }, 'warn'],
    ['internal', { links: { internal: 4, external: 0, generic: 0 } }, 'warn'], ['internal', { links: { internal: 5, external: 0, generic: 0 } }, 'ok'],
    ['internal', { links: { internal: 0, external: 9, generic: 0 } }, 'bad'],
    ['linktext', { links: { internal: 5, external: 0, generic: 1 } }, 'ok'], ['linktext', { links: { internal: 5, external: 0, generic: 2 } }, 'warn'],
    ['h1', { h1: [] }, 'bad'], ['h1', { h1: ['a', 'b'] }, 'warn'], ['h2', { h2: ['a'] }, 'warn'],
    ['viewport', { viewport: '' }, 'bad'], ['lang', { lang: '' }, 'warn'],
    ['index', { robotsMeta: 'NOINDEX' }, 'bad'], ['index', { xRobots: 'googlebot: noindex' }, 'bad'], ['index', { robotsMeta: 'noind', xRobots: 'ex' }, 'ok'],
    // "none" is "noindex, nofollow" when it stands as a directive of its own.
    ['index', { robotsMeta: 'none' }, 'bad'], ['index', { robotsMeta: 'NONE' }, 'bad'], ['index', { robotsMeta: 'noindex, nofollow' }, 'bad'],
    ['index', { robotsMeta: 'none, noarchive' }, 'bad'], ['index', { xRobots: 'googlebot: none' }, 'bad'], ['index', { xRobots: 'googlebot:none' }, 'bad'],
    ['index', { robotsMeta: 'nonexistent' }, 'ok'], ['index', { robotsMeta: 'nosnippet' }, 'ok'], ['index', { robotsMeta: 'nofollow, none-such' }, 'ok'],
    ['status', { status: 404 }, 'bad'], ['status', { status: 201 }, 'bad'], ['https', { https: false }, 'bad'],
    ['schema', { schema: [], microdata: 1 }, 'ok'], ['schema', { schema: [], microdata: 0 }, 'warn'],
    ['mixed', { mixed: 1 }, 'warn'], ['og', { og: { title: 'T', desc: '', image: null, url: null } }, 'warn'],
    ['local', { schema: ['Organization'] }, 'ok'], ['local', { schema: ['HairSalon', 'person'] }, 'ok'], ['local', { schema: ['WebSite'] }, 'warn'],
    ['local', { schema: ['TouristAttraction'] }, 'warn'], ['local', { schema: ['OnlineStore'] }, 'ok'],
  ])('%s %j → %s', (id, over, status) => expect(sv(id, over)).toBe(status));
});

describe('local: every schema.org subtype of a business, an organisation or a person counts', () => {
  test.each<[string[], string]>([
    // Below LocalBusiness at any depth: FoodEstablishment › Bakery, FinancialService › AccountingService.
    [['Bakery'], 'ok'], [['Dentist'], 'ok'], [['AccountingService'], 'ok'], [['Plumber'], 'ok'], [['SportsActivityLocation'], 'ok'],
    // Below Organization and Person.
    [['NGO'], 'ok'], [['SportsClub'], 'ok'], [['Patient'], 'ok'],
    // Any letter case, with the vocabulary's address or prefix, among other types.
    [['bakery'], 'ok'], [['https://schema.org/Bakery'], 'ok'], [['schema:Dentist'], 'ok'], [['WebSite', 'BreadcrumbList', 'Bakery'], 'ok'],
    // Above or beside a business: no company data.
    [['Place'], 'warn'], [['Thing'], 'warn'], [['WebPage', 'Product', 'Offer'], 'warn'], [['BakeryProduct'], 'warn'], [[], 'warn'],
  ])('%j → %s', (schema, status) => {
    const c = check('local', { schema });
    expect([c.status, c.found]).toEqual([status, status === 'ok' ? 'Vorhanden' : 'Keine Firmen-Daten (LocalBusiness)']);
  });

  test('a bakery with address, phone and opening hours in JSON-LD has company data', () => {
    const html = `<script type="application/ld+json">{"@context": "https://schema.org", "@type": "Bakery", "name": "Bäckerei Korn",
      "telephone": "+49 521 123456", "address": {"@type": "PostalAddress", "streetAddress": "Hauptstr. 1", "addressLocality": "Bielefeld"},
      "openingHours": "Mo-Sa 06:00-18:00"}</script><p>Brot</p>`;
    const c = runChecks({ ...goodRecord(), ...extract(html, 'https://www.baeckerei-korn.de/') }).find(k => k.id === 'local')!;
    expect([c.status, c.found]).toEqual(['ok', 'Vorhanden']);
  });
});

describe('texts', () => {
  test.each<[string, Partial<PageRecord>, Partial<Check>]>([
    ['status', { status: 404 }, { found: 'Antwort-Code 404', fix: 'Die Seite muss mit Code 200 antworten. Fehlerseiten (404/500) beim Hosting prüfen.' }],
    ['https', { https: false, url: 'http://a.de/' }, { found: 'Nur HTTP – unsicher' }],
    ['index', { robotsMeta: 'none' }, { status: 'bad', found: 'Seite ist auf „noindex“ gestellt' }],
    ['index', { robotsMeta: 'noindex' }, { found: 'Seite ist auf „noindex“ gestellt', fix: 'Den Eintrag <meta name="robots" content="noindex"> entfernen.', auto: false }],
    ['robots', { robots: { found: true, text: 'User-agent: *\nDisallow: /', blockAll: true } },
      { w: 10, status: 'bad', found: 'Sperrt die komplette Seite für Google', fix: 'In der robots.txt die Zeile „Disallow: /“ entfernen.', auto: false, code: null }],
    ['robots', { robots: { found: false, text: '', blockAll: false }, url: 'https://www.a.de/x/y?z#f' },
      { w: 3, status: 'warn', found: 'Fehlt', auto: true, code: 'User-agent: *\nAllow: /\n\nSitemap: https://www.a.de/sitemap.xml' }],
    ['robots', {}, { w: 3, found: 'Vorhanden', auto: true, code: null }],
    ['sitemap', { sitemap: { found: true, url: '', count: 1234 } }, { found: '1234 Seiten eingetragen' }],
    ['sitemap', { sitemap: { found: true, url: '', count: 1 } }, { found: '1 Seite eingetragen' }],
    ['sitemap', { sitemap: { found: true, url: '', count: 0 } }, { found: '0 Seiten eingetragen' }],
    ['sitemap', { sitemap: { found: false, url: '', count: 0 } }, { found: 'Keine Sitemap gefunden', auto: true }],
    ['viewport', { viewport: null }, { found: 'Fehlt', code: '<meta name="viewport" content="width=device-width, initial-scale=1">' }],
    ['lang', { lang: 'de-AT' }, { found: 'lang="de-AT"' }],
    ['lang', { lang: '' }, { found: 'Keine Sprache angegeben', fix: 'Im <html>-Tag die Sprache angeben: lang="de".', code: '<html lang="de">' }],
    ['canonical', { canonical: 'https://fotograf-bielefeld.de/andere' }, { status: 'ok', found: 'Vorhanden' }],
    ['canonical', { canonical: 'https://www.anderer-fotograf.de/' }, { status: 'warn', found: 'Zeigt auf andere Domain: anderer-fotograf.de' }],
    ['canonical', { canonical: 'http://andere-seite.de/' }, { status: 'warn', found: 'Zeigt auf andere Domain: andere-seite.de' }],
    ['canonical', { canonical: 'file:///C:/web/index.html' }, { status: 'warn', found: 'Keine Web-Adresse: file:///C:/web/index.html' }],
    ['canonical', { canonical: 'mailto:info@fotograf-bielefeld.de' }, { status: 'warn', found: 'Keine Web-Adresse: mailto:info@fotograf-bielefeld.de' }],
    ['canonical', { canonical: 'ftp://fotograf-bielefeld.de/' }, { status: 'warn', found: 'Keine Web-Adresse: ftp://fotograf-bielefeld.de/' }],
    ['canonical', { canonical: null, url: 'https://a.de/?q="<x>"' }, { found: 'Fehlt', code: '<link rel="canonical" href="https://a.de/?q=&quot;&lt;x&gt;&quot;">' }],
    ['ttfb', { ms: 12345 }, { found: '12.345 ms' }],
    ['size', { size: 2_000_000 }, { found: '1.953 KB HTML' }],
    ['size', { size: 600.5 * 1024 }, { found: '601 KB HTML' }],
    // Cut at the service's limit: the size is the limit, not the page's.
    ['size', { size: 8 * 1024 * 1024, truncated: true }, { status: 'bad', found: 'über 8 MB (abgeschnitten)' }],
    ['size', { size: 8 * 1024 * 1024, truncated: false }, { status: 'bad', found: '8.192 KB HTML' }],
    ['redirects', { redirects: 0 }, { found: 'Keine' }],
    ['redirects', { redirects: 3 }, { found: '3 Weiterleitungen' }],
    ['redirects', { redirects: 1 }, { found: '1 Weiterleitung' }],
    ['schema', { schema: ['A', 'B', 'A', 'C', 'D', 'E'] }, { found: 'A, B, C, D' }],
    ['schema', { schema: [], microdata: 3 }, { found: 'Microdata vorhanden' }],
    ['schema', { schema: [], microdata: 0 }, { found: 'Keine' }],
    ['mixed', { mixed: 3 }, { found: '3 Dateien über http://' }],
    ['mixed', { mixed: 1 }, { found: '1 Datei über http://' }],
    ['mixed', {}, { found: 'Keine' }],
    ['title', { title: null }, { found: 'Fehlt', fix: 'Titel anlegen: Hauptleistung + Ort + Marke, 30–65 Zeichen.', auto: true }],
    ['title', { title: 'Kurz' }, { found: '„Kurz“ (4 Zeichen)', fix: 'Titel ist zu kurz – Leistung und Ort ergänzen (30–65 Zeichen).', auto: true }],
    ['title', { title: 'Kurz', h1: ['Kurz'] }, { found: '„Kurz“ (4 Zeichen)', auto: false }],
    ['title', { title: 'x'.repeat(66) }, { status: 'warn', auto: false }],
    ['title', { title: 'x'.repeat(71) }, { status: 'warn', auto: true }],
    ['title', { title: 'x'.repeat(70) }, { fix: 'Titel ist zu lang – Google schneidet ihn ab. Auf 65 Zeichen kürzen.' }],
    ['desc', { desc: 'x'.repeat(50) }, { found: '50 Zeichen', fix: 'Etwas ausführlicher schreiben (70–160 Zeichen).', auto: false, code: null }],
    ['desc', { desc: 'x'.repeat(170) }, { fix: 'Auf 160 Zeichen kürzen, sonst wird sie abgeschnitten.' }],
    ['desc', { desc: null, firstP: 'Tom & Jerry sagen: "Hallo" <3 und noch viel mehr, bis dieser Absatz lang genug ist.' },
      { found: 'Fehlt', auto: true, fix: 'Beschreibung anlegen: 1–2 Sätze mit Nutzen und Aufforderung (70–160 Zeichen).',
        code: '<meta name="description" content="Tom &amp; Jerry sagen: &quot;Hallo&quot; &lt;3 und noch viel mehr, bis dieser Absatz lang genug ist.">' }],
    ['h1', { h1: ['Ü'.repeat(80), 'Zwei'] }, { found: '2× – „' + 'Ü'.repeat(70) + '“', fix: 'Nur eine H1 pro Seite verwenden, die anderen zu H2 machen.' }],
    ['h1', { h1: [] }, { found: 'Keine H1', fix: 'Genau eine Hauptüberschrift (H1) mit deiner Kernleistung setzen.' }],
    ['h2', { h2: [] }, { found: '0 gefunden' }],
    ['words', { words: 1234 }, { found: '1.234 Wörter' }],
    ['words', { words: 1 }, { found: '1 Wort' }],
    ['alt', { images: 7, imgNoAlt: ['a', 'b', 'c'] }, { found: '3 von 7 Bildern ohne Alt-Text', auto: true }],
    ['alt', { images: 7, imgNoAlt: [] }, { found: 'Alle 7 Bilder beschrieben', auto: false }],
    ['alt', { images: 1, imgNoAlt: ['a'] }, { found: '1 von 1 Bild ohne Alt-Text' }],
    ['alt', { images: 1, imgNoAlt: [] }, { found: '1 Bild beschrieben' }],
    ['internal', { links: { internal: 1234, external: 2, generic: 0 } }, { found: '1234 intern · 2 extern' }],
    ['linktext', { links: { internal: 5, external: 0, generic: 3 } }, { found: '3× „hier klicken“ o. Ä.' }],
    ['linktext', { links: { internal: 5, external: 0, generic: 0 } }, { found: 'Gut' }],
    ['linktext', { links: { internal: 5, external: 0, generic: 1 } }, { found: '1× „hier klicken“ o. Ä.' }],
    ['og', { title: null, desc: 'A & "B"', url: 'https://a.de/?x=<1>' }, {
      found: 'Titel & Beschreibung vorhanden', auto: false,
      code: '<meta property="og:title" content="">\n<meta property="og:description" content="A &amp; &quot;B&quot;">\n<meta property="og:url" content="https://a.de/?x=&lt;1&gt;">\n<meta property="og:type" content="website">' }],
    ['og', { og: { title: null, desc: 'x', image: null, url: null } }, { found: 'Unvollständig', fix: 'og:title, og:description und og:url setzen.' }],
    ['ogImg', { og: { title: null, desc: null, image: '', url: null } }, { found: 'Fehlt', fix: 'og:image setzen (Bild 1200 × 630 px).' }],
    ['twitter', {}, { found: 'summary_large_image' }],
    ['twitter', { twitter: null }, { found: 'Fehlt', code: '<meta name="twitter:card" content="summary_large_image">' }],
    ['tel', { tel: false }, { found: 'Kein tel:-Link', fix: 'Telefonnummer als Link einbauen: <a href="tel:+49…">.' }],
    ['impressum', { datenschutz: false }, { status: 'ok', found: 'Datenschutz fehlt' }],
    ['impressum', { impressum: false }, { status: 'warn', found: 'Impressum nicht gefunden' }],
    ['impressum', {}, { found: 'Beides verlinkt' }],
    ['local', { schema: [] }, { found: 'Keine Firmen-Daten (LocalBusiness)', gain: 'Wichtig für „… in meiner Nähe“-Suchen und Google Maps.' }],
  ])('%s %j', (id, over, expected) => expect(check(id, over)).toMatchObject(expected));

  test('checks without a named flag or snippet carry neither', () => {
    for (const id of ['status', 'https', 'ttfb', 'size', 'redirects', 'favicon', 'h1', 'h2', 'words', 'internal', 'linktext', 'tel', 'impressum', 'kwH1', 'kwDens']) {
      const c = check(id, { status: 500 });
      expect([id, 'auto' in c, 'code' in c]).toEqual([id, false, false]);
    }
  });
});

describe('search-term checks', () => {
  const kw = (id: string, over: Partial<PageRecord>) => check(id, over);

  test.each<[string, Partial<PageRecord>, string, string]>([
    ['kwTitle', { title: 'Fotograf Bielefeld – Anna' }, 'ok', 'Ja'],
    ['kwTitle', { title: 'Hochzeitsfotograf in Bielefeld' }, 'warn', 'Nur einzelne Wörter'],
    ['kwTitle', { title: 'Anna Beispiel' }, 'bad', 'Nein'],
    ['kwTitle', { title: null }, 'bad', 'Nein'],
    ['kwH1', { h1: ['Fotograf', 'in Bielefeld'] }, 'warn', 'Nur einzelne Wörter'],
    ['kwH1', { h1: ['Mein Fotograf', 'Bielefeld'] }, 'ok', 'Ja'],
    ['kwDesc', { desc: null }, 'bad', 'Nein'],
    ['kwFirst', { first100: 'Euer Fotograf aus Bielefeld' }, 'warn', 'Nur einzelne Wörter'],
    ['kwH2', { h2: ['Preise', 'Ablauf'] }, 'warn', 'Nein'],
    ['kwH2', { h2: ['Fotograf', 'Bielefeld'] }, 'ok', 'Ja'],
    ['kwAlt', { imgAltTexts: [] }, 'warn', 'Nein'],
    ['kwUrl', { url: 'https://www.example.de/fotograf-bielefeld/' }, 'ok', 'Ja'],
    ['kwUrl', { url: 'https://fotograf.example.de/bielefeld_preise.html' }, 'ok', 'Ja'],
    ['kwUrl', { url: 'https://www.example.de/fotograf%2Dbielefeld' }, 'ok', 'Ja'],
    ['kwUrl', { url: 'https://www.example.de/fotograf%E0-bielefeld' }, 'warn', 'Nein'],
    ['kwUrl', { url: 'https://www.example.de/' }, 'warn', 'Nein'],
  ])('%s %j → %s %s', (id, over, status, found) => expect(kw(id, over)).toMatchObject({ status, found }));

  test('the term is inserted as entered', () => {
    expect(kw('kwTitle', { kw: 'Fotograf Köln', title: 'x' }).fix).toBe('„Fotograf Köln“ möglichst weit vorne in den Seitentitel schreiben.');
    expect(kw('kwH1', { kw: 'Fotograf Köln', h1: [] }).fix).toBe('„Fotograf Köln“ in die Hauptüberschrift einbauen.');
    expect(kw('kwDesc', { kw: 'Fotograf Köln' }).fix).toBe('„Fotograf Köln“ in die Meta-Beschreibung schreiben.');
    expect(kw('kwFirst', { kw: 'Fotograf Köln' }).fix).toBe('„Fotograf Köln“ in den ersten 100 Wörtern erwähnen.');
    expect(kw('kwTitle', {}).auto).toBe(false);
  });

  const page = (n: number, total: number, term = 'Fotograf') =>
    ({ kw: term, words: total, text: Array.from({ length: total }, (_, i) => (i < n ? term : 'Wort')).join(' ') });

  test.each<[string, Partial<PageRecord>, string, string, string]>([
    ['none', page(0, 100), 'bad', '0× (0,0 %)', '„Fotograf“ kommt im Text gar nicht vor – natürlich einbauen.'],
    ['one', page(1, 100), 'warn', '1× (1,0 %)', 'Begriff 2–5× natürlich im Text verwenden.'],
    ['two in 100', page(2, 100), 'ok', '2× (2,0 %)', 'Begriff 2–5× natürlich im Text verwenden.'],
    ['seven in 200 is just above 3.5 in double precision', page(7, 200), 'warn', '7× (3,5 %)', 'Zu oft – wirkt für Google wie Spam. Mit ähnlichen Begriffen abwechseln.'],
    ['one in 400 rounds the half up', page(1, 400), 'warn', '1× (0,3 %)', 'Begriff 2–5× natürlich im Text verwenden.'],
    ['two-word term counts its words', page(3, 200, 'Fotograf Bielefeld'), 'ok', '3× (3,0 %)', 'Begriff 2–5× natürlich im Text verwenden.'],
    ['umlauts normalised both ways', { kw: 'Bäcker', words: 100, text: 'BAECKER und bäcker' }, 'ok', '2× (2,0 %)', 'Begriff 2–5× natürlich im Text verwenden.'],
    ['above 3.5', { kw: 'Bäcker', words: 50, text: 'Bäcker Bäcker' }, 'warn', '2× (4,0 %)', 'Zu oft – wirkt für Google wie Spam. Mit ähnlichen Begriffen abwechseln.'],
    ['no overlap', { kw: 'aa', words: 100, text: 'aaaaa' }, 'ok', '2× (2,0 %)', 'Begriff 2–5× natürlich im Text verwenden.'],
    ['no words on the page', { kw: 'x', words: 0, text: 'x' }, 'warn', '1× (0,0 %)', 'Begriff 2–5× natürlich im Text verwenden.'],
  ])('density: %s', (_, over, status, found, fix) => {
    const c = kw('kwDens', over);
    expect({ status: c.status, found: c.found, fix: c.fix }).toEqual({ status, found, fix });
  });
});

describe('schemaSnippet', () => {
  test('ten lines with the origin of the final address', () => {
    expect(schemaSnippet(goodRecord({ url: 'https://www.fotograf-bielefeld.de:8443/a/b?c' }))).toBe([
      '<script type="application/ld+json">',
      '{',
      '  "@context": "https://schema.org",',
      '  "@type": "LocalBusiness",',
      '  "name": "Musterfirma",',
      '  "url": "https://www.fotograf-bielefeld.de:8443",',
      '  "telephone": "+49 …",',
      '  "address": { "@type": "PostalAddress", "streetAddress": "Musterstraße 1", "postalCode": "12345", "addressLocality": "Musterstadt", "addressCountry": "DE" }',
      '}',
      '</script>',
    ].join('\n'));
    expect(schemaSnippet(goodRecord({ url: 'kaputt' }))).toContain('\n  "url": "",\n');
    expect(check('schema', { schema: [] }).code).toBe(schemaSnippet(goodRecord()));
    expect(check('local', { schema: [] }).code).toBe(schemaSnippet(goodRecord()));
  });
});

describe('the description snippet quotes the page with its blocks kept apart', () => {
  const points = Array.from({ length: 40 }, (_, i) => `<li>Punkt ${i + 1}</li>`).join('');
  test.each<[string, string, string]>([
    ['heading and paragraph', '<h3>Kontakt</h3><p>Tel. 0521 123456</p>', 'Kontakt Tel. 0521 123456'],
    ['terms, descriptions and list items', '<dl><dt>Öffnungszeiten</dt><dd>Mo–Fr 8–17 Uhr</dd></dl><ul><li>Beratung</li><li>Montage</li></ul>',
      'Öffnungszeiten Mo–Fr 8–17 Uhr Beratung Montage'],
    ['a line break', 'Holzwerk<br>Bielefeld', 'Holzwerk Bielefeld'],
    ['white space inside blocks collapsed', '<div>\n   Kontakt\n</div>\n<div>  Tel.\t 0521 </div>', 'Kontakt Tel. 0521'],
    ['inline elements stay glued as written', '<p><b>Holz</b>werk <i>Biele</i>feld</p>', 'Holzwerk Bielefeld'],
    ['scripts and styles are no text', '<h2>Wir</h2><script>var x=1</script><style>p{}</style><p>bauen</p>', 'Wir bauen'],
    ['a long text cut near 155 characters', `<ul>${points}</ul>`,
      'Punkt 1 Punkt 2 Punkt 3 Punkt 4 Punkt 5 Punkt 6 Punkt 7 Punkt 8 Punkt 9 Punkt 10 Punkt 11 Punkt 12 Punkt 13 Punkt 14 Punkt 15 Punkt 16 Punkt 17 Punkt 18 …'],
  ])('%s', (_, body, value) => {
    const d = { ...goodRecord(), ...extract(`<html><head><title>T</title></head><body>${body}</body></html>`, 'https://www.holzwerk.de/'), desc: null };
    expect(suggestDesc(d)).toBe(value);
    expect(runChecks(d).find(c => c.id === 'desc')!.code).toBe(`<meta name="description" content="${value}">`);
  });

  test('a record kept from before, without the block text, still quotes its visible text', () => {
    expect(suggestDesc({ firstP: '', text: 'Alter Text' })).toBe('Alter Text');
  });
});

describe('suggestDesc', () => {
  const blanks = (at: number[], len: number) => Array.from({ length: len }, (_, i) => (at.includes(i) ? ' ' : 'a')).join('');

  test.each<[string, { firstP: string; text: string }, string]>([
    ['empty', { firstP: '', text: '' }, ''],
    ['short paragraph unchanged', { firstP: 'Kurzer Absatz.', text: 'egal' }, 'Kurzer Absatz.'],
    ['visible text when no paragraph', { firstP: '', text: 'Nur Text' }, 'Nur Text'],
    ['155 characters unchanged', { firstP: 'b'.repeat(155), text: '' }, 'b'.repeat(155)],
    ['156 characters, last blank at 120', { firstP: blanks([10, 120], 156), text: '' }, blanks([10], 120) + ' …'],
    ['comma before the cut is dropped', { firstP: blanks([10, 120], 156).slice(0, 119) + ',' + blanks([], 37).replace(/^/, ' ').slice(0, 36), text: '' },
      blanks([10], 119) + ' …'],
    ['last blank at 90 is not used', { firstP: blanks([90], 200), text: '' }, blanks([90], 155) + ' …'],
    ['last blank at 91 is used', { firstP: blanks([91], 200), text: '' }, blanks([], 91) + ' …'],
    ['en dash and blank at the end of an uncut text', { firstP: blanks([], 153) + '– ' + 'a'.repeat(10), text: '' }, blanks([], 153) + ' …'],
    ['only one trailing mark', { firstP: 'a'.repeat(100) + ' ' + 'b'.repeat(20) + ';; ' + 'c'.repeat(40), text: '' }, 'a'.repeat(100) + ' ' + 'b'.repeat(20) + '; …'],
  ])('%s', (_, d, out) => expect(suggestDesc(d)).toBe(out));
});
