import { describe, expect, test } from 'vitest';
import { esc, nf } from '../../../web/frame/format';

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
