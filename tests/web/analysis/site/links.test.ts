import '../dom';
import { describe, expect, test } from 'vitest';
import { pageKey, pageLinks } from '../../../../web/analysis/site/links';

const PAGE = 'https://www.maler-beispiel.de/leistungen/innen.html';

describe('pageKey: one page, one key', () => {
  test.each<[string, string | null]>([
    ['aussen.html', 'https://www.maler-beispiel.de/leistungen/aussen.html'],
    ['../kontakt', 'https://www.maler-beispiel.de/kontakt'],
    ['/kontakt#formular', 'https://www.maler-beispiel.de/kontakt'],
    ['#oben', null],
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

describe('pageLinks', () => {
  test('on-site targets only, each once, in document order; www and non-www are one site', () => {
    const html = `<a href="/a">A</a><a href="/a#x">A again</a><a href="https://maler-beispiel.de/b">B</a>
      <a href="https://anderer.de/">fremd</a><a href="https://shop.maler-beispiel.de/">Subdomain</a>
      <a href="mailto:x@y.de">Mail</a><a href="javascript:alert(1)">JS</a><map><area href="/c"></map><a>no href</a>`;
    expect(pageLinks(html, PAGE, 'maler-beispiel.de')).toEqual({
      internal: ['https://www.maler-beispiel.de/a', 'https://maler-beispiel.de/b', 'https://www.maler-beispiel.de/c'],
      over: 0,
    });
  });

  test('a base element moves relative links', () => {
    const html = '<head><base href="/de/"></head><a href="kontakt">K</a>';
    expect(pageLinks(html, PAGE, 'maler-beispiel.de').internal).toEqual(['https://www.maler-beispiel.de/de/kontakt']);
  });

  test('a page linking to 10 000 pages keeps the first `max` and counts the rest', () => {
    const html = Array.from({ length: 10_000 }, (_, i) => `<a href="/p${i}">${i}</a>`).join('');
    const links = pageLinks(html, PAGE, 'maler-beispiel.de', 1000);
    expect(links.internal).toHaveLength(1000);
    expect(links.over).toBe(9000);
  });
});
