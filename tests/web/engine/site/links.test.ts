import '../../analysis/dom';
import { describe, expect, test } from 'vitest';
import { pageKey } from '../../../../web/engine/site/links';

const PAGE = 'https://www.maler-beispiel.de/leistungen/innen.html';

describe('pageKey: one page, one key', () => {
  test.each<[string, string | null]>([
    ['aussen.html', 'https://www.maler-beispiel.de/leistungen/aussen.html'],
    ['../kontakt', 'https://www.maler-beispiel.de/kontakt'],
    ['/kontakt#formular', 'https://www.maler-beispiel.de/kontakt'],
    ['#oben', null],
    ['', 'https://www.maler-beispiel.de/leistungen/innen.html'],
    ['/kontakt?', 'https://www.maler-beispiel.de/kontakt'],
    ['/kontakt?utm_source=nl&utm_medium=mail', 'https://www.maler-beispiel.de/kontakt'],
    ['/liste?seite=2&fbclid=abc', 'https://www.maler-beispiel.de/liste?seite=2'],
    // Only the tracking names themselves go; a parameter that merely ends in one is the page's own.
    ['/galerie?_gallery=2', 'https://www.maler-beispiel.de/galerie?_gallery=2'],
    ['/galerie?my_gclid=2&gclidx=1', 'https://www.maler-beispiel.de/galerie?my_gclid=2&gclidx=1'],
    ['HTTPS://WWW.Maler-Beispiel.DE:443/kontakt', 'https://www.maler-beispiel.de/kontakt'],
    ['mailto:info@maler-beispiel.de', null],
    ['JavaScript:void(0)', null],
    ['tel:+49123', null],
    ['ftp://maler-beispiel.de/datei', null],
    ['http://[::1', null],
  ])('%s', (href, key) => {
    expect(pageKey(href, PAGE)).toBe(key);
  });
});
