import { describe, expect, test } from 'vitest';
import { clean, kwHit, kwNorm, wordCount, words } from '../../../web/engine/text';

describe('clean', () => {
  test.each([
    ['  a \t\n b  ', 'a b'],
    ['\u00a0Preis:\u2009 12\u202f€\r\n', 'Preis: 12 €'],
    ['\ufeffStart', 'Start'],
    [undefined, ''],
    [null, ''],
    [42, '42'],
  ])('%j → %j', (input, out) => expect(clean(input)).toBe(out));
});

describe('words', () => {
  test.each([
    ["Müller's Café – 24/7 geöffnet!", ["Müller's", 'Café', '24', '7', 'geöffnet']],
    ['E-Mail an-/abmelden', ['E-Mail', 'an-', 'abmelden']],
    ['-Start ’s Haus’ ', ['Start', 's', 'Haus’']],
    ['Größe² ½ 3,5', ['Größe²', '½', '3', '5']],
    ['日本語 テキスト', ['日本語', 'テキスト']],
    ['!!! ... ', []],
  ])('%j', (input, out) => expect(words(input)).toEqual(out));
});

describe('wordCount agrees with words', () => {
  test.each([
    ["Müller's Café – 24/7 geöffnet!"],
    ['E-Mail an-/abmelden -Start ’s Haus’ '],
    ['𝐌𝐚𝐭𝐡 𠀀𠀁 und 😀 Emoji 😀x'],
    ['lone \ud800 high, lone \udc00 low, x\ud800y'],
    ['ǅemal Ⅻ ⅻ ٣ ௰ ‐ ‑'],
    [''],
    ["'''---’’’"],
  ])('%j', text => expect(wordCount(text)).toBe(words(text).length));
});

describe('kwNorm', () => {
  test.each([
    ['  Bäckerei   MÜLLER ', 'baeckerei mueller'],
    ['Straße', 'strasse'],
    ['ÖKO', 'oeko'],
  ])('%j → %j', (input, out) => expect(kwNorm(input)).toBe(out));
});

describe('kwHit', () => {
  test.each([
    ['Hochzeitsfotograf in Bielefeld', 'Fotograf Bielefeld', 1],
    ['Hochzeitsfotograf in Bielefeld', 'fotograf in bielefeld', 2],
    ['Bäckerei in Köln', 'Baeckerei Koeln', 1],
    ['Bäckerei Köln', 'baeckerei koeln', 2],
    ['Maßanzüge', 'massanzuege', 2],
    ['Schreinerei Bielefeld', 'Schreiner-Bielefeld', 1],
    ['Schreinerei in Bielefeld', 'Schreiner Paderborn', 0],
    ['Auto am See', 'am See', 2],
    ['Auto an dem See', 'am Se', 0],
    ['Auto an dem See', 'am SE', 0],
    ['', 'Fotograf', 0],
    ['Fotograf', '', 0],
    ['Fotograf', '   ', 0],
    [null, 'Fotograf', 0],
    ['Fotograf', undefined, 0],
  ])('%j / %j → %i', (text, term, out) => expect(kwHit(text, term)).toBe(out));
});
