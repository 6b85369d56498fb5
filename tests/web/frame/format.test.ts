import { describe, expect, test } from 'vitest';
import { esc, longDate, nf, shortDate } from '../../../web/frame/format';

describe('esc', () => {
  test.each([
    [`<a href="x" title='y'>Tom & Jerry</a>`, '&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;Tom &amp; Jerry&lt;/a&gt;'],
    ['&amp;', '&amp;amp;'],
    [undefined, ''],
    [null, ''],
    [0, '0'],
    ['Größe – „ok“', 'Größe – „ok“'],
  ])('%j', (input, out) => expect(esc(input)).toBe(out));
});

describe('nf', () => {
  test.each([
    [0, '0'],
    [999, '999'],
    [1234, '1.234'],
    [1234567, '1.234.567'],
    [1234.5, '1.234,5'],
    [0.1234, '0,123'],
    [2.0005, '2,001'],
    [-1500, '-1.500'],
  ])('%d', (n, out) => expect(nf(n)).toBe(out));
});

describe('dates', () => {
  // Local times: the day is the one on the user's calendar, late evening included.
  test.each([
    [new Date(2026, 0, 5, 9, 7), '5. Januar 2026', '5.1.2026'],
    [new Date(2025, 11, 31, 23, 59), '31. Dezember 2025', '31.12.2025'],
    [new Date(2026, 2, 1, 0, 0), '1. März 2026', '1.3.2026'],
  ])('%s', (at, long, short) => {
    expect(longDate(at.getTime())).toBe(long);
    expect(shortDate(at.getTime())).toBe(short);
  });
});
