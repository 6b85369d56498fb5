import '../../analysis/dom';
import { describe, expect, test } from 'vitest';
import { pageKey, pageTarget } from '../../../../web/engine/site/links';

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

// The plain reading of an address, checked against the parser itself on every mix of tricky parts.
const TRACKING = /^(utm_[a-z]+|gclid|fbclid|msclkid|mc_cid|mc_eid|_ga)$/i;
const byParser = (href: string, base: string) => {
  let u: URL;
  try { u = new URL(href.trim(), base); } catch { return null; }
  if (u.protocol !== 'http:' && u.protocol !== 'https:') return null;
  const [noHash] = u.href.split('#', 1);
  const q = noHash.indexOf('?');
  const kept = q < 0 ? [] : noHash.slice(q + 1).split('&').filter(p => p && !TRACKING.test(p.split('=')[0]));
  const key = q < 0 ? noHash : kept.length ? noHash.slice(0, q + 1) + kept.join('&') : noHash.slice(0, q);
  return { key, site: u.hostname.replace(/^www\./, '') + (u.port ? ':' + u.port : '') };
};
const BASES = [
  'https://www.maler-beispiel.de/leistungen/innen.html',
  'http://127.0.0.1:8080/',
  'https://user:pw@maler-beispiel.de/',
  'http://[::1]:81/x/',
  'https://xn--mller-kva.de',
  'HTTPS://Maler-Beispiel.DE:443/a',
];

describe('pageTarget: a root-relative path gives what the URL parser gives', () => {
  const parts = ['a', '.', '..', '', 'b.c', 'ä', '%2e', '%2E%2E', ':x', '@', '\\', ' ', '\t', '~-_', '.d', 'e.'];
  const queries = ['', '?', '?x=1', '?utm_source=a&b=2', '?a=%zz', '?a=ä', "?a='", '?a=b?c', '#f', '?q#f', '?a=1&&gclid=2',
    '?a=1&', '?&a=1', '?GCLID', '?_gallery=1&utm_X', '?utm_source2=1', '?a=x?gclid=1', '?x=&fbclid'];
  const hrefs: string[] = [];
  for (const p of parts) for (const r of parts) for (const q of queries) hrefs.push(`/${p}/${r}${q}`, `/${p}${r}${q}`);
  hrefs.push('//other.example/x', '/', '/?', ' /a ', '/a\n/b', '/%', '/a/./b', '/a/../b', '/./a', '/../a');
  test.each(BASES)('against %s', base => {
    const differ = hrefs.filter(h => JSON.stringify(pageTarget(h, base)) !== JSON.stringify(byParser(h, base)));
    expect(differ).toEqual([]);
  });
});

describe('pageTarget: an absolute address gives what the URL parser gives', () => {
  // Names the parser rewrites (case, IDNA, numbers it reads as IPv4, ports, users) beside plain ones.
  const hosts = ['partner.example', 'www.partner.example', 'WWW.Partner.example', 'a-b.c-d', '-x-.example', 'xn--mller-kva.de',
    'a.xn--p1ai', 'xn--zz', 'müller.de', '127.0.0.1', '1.2.3.4x', 'shop.0x1f', 'example.123', 'x.0a', 'shop.example.', 'a..b',
    'shop.example:443', 'shop.example:80', 'shop.example:080', 'u@shop.example', 'sh_op.example', 'shop.example\\x', 'a'];
  const rests = ['', '/', '/a/b', '/a/./b', '/a/../b', '//b', '/a?utm_source=x&b=1', '/a?b#f', '#f', '?x=1', '/ä', '/%7e', '/a b', "/a'?q='"];
  const hrefs: string[] = [];
  for (const scheme of ['http://', 'https://', 'HTTP://', 'h://']) for (const h of hosts) for (const r of rests) hrefs.push(scheme + h + r);
  hrefs.push('http:/partner.example/', 'https:partner.example', 'https://', 'https:///x', 'hxxp://a.b/');
  test.each([...BASES, 'kein Basis-Link'])('against %s', base => {
    const differ = hrefs.filter(h => JSON.stringify(pageTarget(h, base)) !== JSON.stringify(byParser(h, base)));
    expect(differ).toEqual([]);
  });
});
