// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { FX } from '../../../../web/engine/autofix/patch';

const H = (lines: string[], eol = '\n') => lines.join(eol);

describe('FX.insertHead', () => {
  it.each([
    {
      why: 'indentation of the first indented meta line, new line right above </head>',
      text: H(['<html>', '<head>', '<meta charset="utf-8">', '    <meta name="a">', '  <title>x</title>', '  </head>', '<body></body>']),
      out: H(['<html>', '<head>', '<meta charset="utf-8">', '    <meta name="a">', '  <title>x</title>', '    <X>', '  </head>', '<body></body>']),
    },
    {
      why: 'no indented head tag: one step deeper than an indented </head>',
      text: H(['<head>', '<meta charset="utf-8">', '  </head>']),
      out: H(['<head>', '<meta charset="utf-8">', '    <X>', '  </head>']),
    },
    {
      why: 'no indented head tag and </head> at the line start: two spaces',
      text: H(['<head>', '<title>t</title>', '</head>']),
      out: H(['<head>', '<title>t</title>', '  <X>', '</head>']),
    },
    {
      why: 'tab indentation is copied',
      text: H(['<head>', '\t<link rel="icon" href="i.png">', '</head>']),
      out: H(['<head>', '\t<link rel="icon" href="i.png">', '\t<X>', '</head>']),
    },
    {
      why: 'indented custom elements do not set the indentation',
      text: H(['<head>', '      <meta-data x>', '   <title-bar>', '</head>']),
      out: H(['<head>', '      <meta-data x>', '   <title-bar>', '  <X>', '</head>']),
    },
    {
      why: '</head> sharing its line: directly before it, no line feed',
      text: '<head><title>t</title></head><body>',
      out: '<head><title>t</title><X></head><body>',
    },
    {
      why: '</head> with whitespace inside and upper case',
      text: H(['<HEAD>', '  <TITLE>t</TITLE>', '</HEAD >']),
      out: H(['<HEAD>', '  <TITLE>t</TITLE>', '  <X>', '</HEAD >']),
    },
    {
      why: 'CRLF file: the new line ends in a line feed alone, all others keep CRLF',
      text: H(['<head>', '  <meta charset="utf-8">', '</head>', ''], '\r\n'),
      out: '<head>\r\n  <meta charset="utf-8">\r\n  <X>\n</head>\r\n',
    },
    {
      why: '</head> on the first line of the file',
      text: '  </head>',
      out: '    <X>\n  </head>',
    },
  ])('$why', ({ text, out }) => {
    expect(FX.insertHead(text, '<X>')).toBe(out);
  });

  it('gives no result without a closing head tag, and every inserting operation follows', () => {
    const t = '<html><head><title>x</title><body><img src="a.jpg"></body></html>';
    expect(FX.insertHead(t, '<X>')).toBeNull();
    expect(FX.link(t, 'canonical', 'https://a.de/')).toBeNull();
    expect(FX.meta(t, 'name', 'viewport', 'v')).toBeNull();
    expect(FX.title('<head><body>', 'T')).toBeNull();
    // lang and alts do not need the head
    expect(FX.lang(t, 'de')).toBe(t.replace('<html>', '<html lang="de">'));
    expect(FX.alts(t, { 'a.jpg': 'A' })).toContain('<img alt="A" src="a.jpg">');
  });
});

describe('FX.lang', () => {
  it.each([
    ['<!doctype html>\n<html>\n<head>', '<!doctype html>\n<html lang="de">\n<head>'],
    ['<HTML CLASS="no-js">', '<html lang="de" CLASS="no-js">'],
    ['<html lang="en"><head>', '<html lang="en"><head>'],
    ['<html LANG = de>', '<html LANG = de>'],
    ['<html xml:lang="de">', '<html xml:lang="de">'],
    ['<html-import src="x"></html-import>\n<html>', '<html-import src="x"></html-import>\n<html lang="de">'],
    ['<p>kein html-Tag</p>', '<p>kein html-Tag</p>'],
  ])('%s', (text, out) => {
    expect(FX.lang(text, 'de')).toBe(out);
  });
});

describe('FX.title', () => {
  it.each([
    {
      why: 'keeps the start tag with its attributes and replaces only the content',
      text: '<head>\n<title data-x="1">Alt\n Titel</title>\n</head>',
      value: 'Neu',
      out: '<head>\n<title data-x="1">Neu</title>\n</head>',
    },
    {
      why: 'escapes & and < but leaves quotes',
      text: '<head><title></title></head>',
      value: 'Müller & Söhne <GmbH> "Tischler"',
      out: '<head><title>Müller &amp; Söhne &lt;GmbH&gt; "Tischler"</title></head>',
    },
    {
      why: 'a <title-bar> element is not the title: the title is inserted',
      text: '<head>\n  <meta charset="utf-8">\n</head>\n<body><title-bar>Menü</title-bar></body>',
      value: 'Start',
      out: '<head>\n  <meta charset="utf-8">\n  <title>Start</title>\n</head>\n<body><title-bar>Menü</title-bar></body>',
    },
    {
      why: 'dollar signs and backslashes stay literal',
      text: '<title>x</title>',
      value: String.raw`Preis $' $` + '`' + String.raw` $1 $$ $& \1 \\ ab 5$`,
      out: String.raw`<title>Preis $' $` + '`' + String.raw` $1 $$ $&amp; \1 \\ ab 5$</title>`,
    },
    {
      why: 'upper-case title element',
      text: '<HEAD><TITLE>Preise</TITLE></HEAD>',
      value: 'Preise 2026',
      out: '<HEAD><TITLE>Preise 2026</TITLE></HEAD>',
    },
  ])('$why', ({ text, value, out }) => {
    expect(FX.title(text, value)).toBe(out);
  });
});

describe('FX.meta', () => {
  it.each([
    {
      why: 'self-closing tag without space keeps self-closing',
      text: '<meta name="viewport"/>',
      args: ['name', 'viewport', 'width=device-width, initial-scale=1'],
      out: '<meta name="viewport" content="width=device-width, initial-scale=1" />',
    },
    {
      why: 'tag without content and whitespace before ">"',
      text: '<meta name="viewport"   >',
      args: ['name', 'viewport', 'w'],
      out: '<meta name="viewport" content="w">',
    },
    {
      why: 'single-quoted content: only that attribute changes, now double-quoted',
      text: "<META NAME='description' CONTENT='Alt' data-x='y'>",
      args: ['name', 'description', 'Neu'],
      out: "<META NAME='description' content=\"Neu\" data-x='y'>",
    },
    {
      why: 'content before name and unquoted values',
      text: '<meta content=alt name=description>',
      args: ['name', 'description', 'neu'],
      out: '<meta content="neu" name=description>',
    },
    {
      why: 'value escaped for an attribute; single quotes stay',
      text: '<meta property="og:title" content="">',
      args: ['property', 'og:title', `Müller & "Söhne" <it's>`],
      out: `<meta property="og:title" content="Müller &amp; &quot;Söhne&quot; &lt;it's&gt;">`,
    },
    {
      why: 'a key standing before the real one and merely beginning with it is another key',
      text: '<meta name="description-en" content="EN">\n<meta name="description" content="DE">',
      args: ['name', 'description', 'Neu'],
      out: '<meta name="description-en" content="EN">\n<meta name="description" content="Neu">',
    },
    {
      why: 'the dot in a key matches only a dot',
      text: '<head>\n  <meta property="ogXtitle" content="a">\n</head>',
      args: ['property', 'og.title', 'b'],
      out: '<head>\n  <meta property="ogXtitle" content="a">\n  <meta property="og.title" content="b">\n</head>',
    },
    {
      why: 'a <meta-data> element is not a meta tag',
      text: '<head>\n  <meta-data name="description" content="x">\n</head>',
      args: ['name', 'description', 'Neu'],
      out: '<head>\n  <meta-data name="description" content="x">\n  <meta name="description" content="Neu">\n</head>',
    },
    {
      why: 'name compared without case, property kind distinct from name',
      text: '<head>\n<meta name="og:type" content="x">\n<meta PROPERTY="OG:TYPE" content="article">\n</head>',
      args: ['property', 'og:type', 'website'],
      out: '<head>\n<meta name="og:type" content="x">\n<meta PROPERTY="OG:TYPE" content="website">\n</head>',
    },
    {
      why: 'dollar signs and backslashes stay literal in a replaced content',
      text: '<meta name="description" content="x">',
      args: ['name', 'description', String.raw`$& $' $$ $1 \n`],
      out: String.raw`<meta name="description" content="$&amp; $' $$ $1 \n">`,
    },
    {
      why: 'inserted tag: kind, key, then content, not self-closing',
      text: '<head>\n    <title>t</title>\n</head>',
      args: ['name', 'viewport', 'width=device-width, initial-scale=1'],
      out: '<head>\n    <title>t</title>\n    <meta name="viewport" content="width=device-width, initial-scale=1">\n</head>',
    },
  ])('$why', ({ text, args, out }) => {
    const [kind, key, value] = args as ['name' | 'property', string, string];
    expect(FX.meta(text, kind, key, value)).toBe(out);
  });
});

describe('FX.link', () => {
  it('inserts rel then the escaped href and leaves existing links alone', () => {
    const t = '<head>\n  <link rel="canonical" href="/alt">\n</head>';
    expect(FX.link(t, 'canonical', 'https://a.de/s?x=1&y="2"')).toBe(
      '<head>\n  <link rel="canonical" href="/alt">\n  <link rel="canonical" href="https://a.de/s?x=1&amp;y=&quot;2&quot;">\n</head>',
    );
  });
});

describe('FX.alts', () => {
  it.each([
    {
      why: 'alt goes first and the tag name is written in lower case',
      text: '<IMG SRC="a.jpg" class="x">',
      map: { 'a.jpg': 'Team' },
      out: '<img alt="Team" SRC="a.jpg" class="x">',
    },
    {
      why: 'every tag with the source, however often',
      text: '<img src="a.jpg"><p><img class="r" src="a.jpg" /></p>',
      map: { 'a.jpg': 'A' },
      out: '<img alt="A" src="a.jpg"><p><img alt="A" class="r" src="a.jpg" /></p>',
    },
    {
      why: 'an attribute whose name ends in "alt" after a hyphen counts as alt',
      text: '<img data-alt="x" src="a.jpg"><img ALT = "" src="a.jpg">',
      map: { 'a.jpg': 'A' },
      out: '<img data-alt="x" src="a.jpg"><img ALT = "" src="a.jpg">',
    },
    {
      why: 'data-src before src: the data-src value is looked up',
      text: `<img data-src='echt.jpg' src="platzhalter.gif">`,
      map: { 'echt.jpg': 'Echt', 'platzhalter.gif': 'Platzhalter' },
      out: `<img alt="Echt" data-src='echt.jpg' src="platzhalter.gif">`,
    },
    {
      why: 'data-src before src whose src alone is a key (as the page record lists it) still gets the text',
      text: `<img data-src="lazy.jpg" src="platzhalter.gif">`,
      map: { 'platzhalter.gif': 'Hobelbank' },
      out: `<img alt="Hobelbank" data-src="lazy.jpg" src="platzhalter.gif">`,
    },
    {
      why: 'unquoted sources, unknown sources and empty alt texts are left alone',
      text: '<img src=a.jpg><img src="b.jpg"><img src="c.jpg">',
      map: { 'a.jpg': 'A', 'c.jpg': '' },
      out: '<img src=a.jpg><img src="b.jpg"><img src="c.jpg">',
    },
    {
      why: 'srcset is not src',
      text: '<img srcset="a.jpg 2x" src="b.jpg">',
      map: { 'a.jpg 2x': 'A', 'b.jpg': 'B' },
      out: '<img alt="B" srcset="a.jpg 2x" src="b.jpg">',
    },
    {
      why: 'custom elements starting with img are not images',
      text: '<img-slider src="a.jpg"></img-slider><img src="a.jpg">',
      map: { 'a.jpg': 'A' },
      out: '<img-slider src="a.jpg"></img-slider><img alt="A" src="a.jpg">',
    },
    {
      why: 'a source written with character references matches its decoded key',
      text: '<img src="g.php?id=3&amp;w=200"><img src="b&auml;r&#46;jpg">',
      map: { 'g.php?id=3&w=200': 'Galerie', 'bär.jpg': 'Bär' },
      out: '<img alt="Galerie" src="g.php?id=3&amp;w=200"><img alt="Bär" src="b&auml;r&#46;jpg">',
    },
    {
      why: 'the written form still matches',
      text: '<img src="g.php?id=3&amp;w=200">',
      map: new Map([['g.php?id=3&amp;w=200', 'G']]),
      out: '<img alt="G" src="g.php?id=3&amp;w=200">',
    },
    {
      why: 'alt text escaped, dollar signs and backslashes literal',
      text: '<img src="a.jpg">',
      map: { 'a.jpg': String.raw`"Chef" & $& $' $$ \0 <b>` },
      out: String.raw`<img alt="&quot;Chef&quot; &amp; $&amp; $' $$ \0 &lt;b&gt;" src="a.jpg">`,
    },
    {
      why: 'inherited object keys are no sources',
      text: '<img src="constructor"><img src="toString">',
      map: {},
      out: '<img src="constructor"><img src="toString">',
    },
  ])('$why', ({ text, map, out }) => {
    expect(FX.alts(text, map as Record<string, string>)).toBe(out);
  });
});

describe('a whole CRLF page with upper-case tags', () => {
  it('changes only the spliced spots', () => {
    const page = [
      '<!DOCTYPE HTML>', '<HTML>', '<HEAD>', '<META CHARSET="UTF-8">', '<TITLE>Speiche</TITLE>',
      '<META NAME="viewport" CONTENT="width=device-width"/>', '<!-- Kopf Ende -->', '</HEAD>', '<BODY><IMG SRC="laden.jpg"></BODY>', '</HTML>', '',
    ].join('\r\n');
    let t = FX.lang(page, 'de');
    t = FX.title(t, 'Fahrradladen Speiche')!;
    t = FX.meta(t, 'name', 'description', 'Räder & Reparatur')!;
    t = FX.meta(t, 'name', 'viewport', 'width=device-width, initial-scale=1')!;
    t = FX.alts(t, { 'laden.jpg': 'Laden innen' });
    expect(t).toBe([
      '<!DOCTYPE HTML>', '<html lang="de">', '<HEAD>', '<META CHARSET="UTF-8">', '<TITLE>Fahrradladen Speiche</TITLE>',
      '<META NAME="viewport" content="width=device-width, initial-scale=1"/>',
      '<!-- Kopf Ende -->',
      '  <meta name="description" content="Räder &amp; Reparatur">\n</HEAD>', '<BODY><img alt="Laden innen" SRC="laden.jpg"></BODY>', '</HTML>', '',
    ].join('\r\n'));
  });
});
