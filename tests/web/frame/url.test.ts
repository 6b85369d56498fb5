import { describe, expect, test } from 'vitest';
import { host, normUrl } from '../../../web/frame/url';

describe('normUrl', () => {
  test.each([
    ['  example.de  ', 'https://example.de/'],
    ['HTTP://Example.DE/Pfad?q=A#Teil', 'http://example.de/Pfad?q=A#Teil'],
    ['Https://www.example.de:443/', 'https://www.example.de/'],
    ['http://example.de:8080', 'http://example.de:8080/'],
    ['//example.de/seite', 'https://example.de/seite'],
    ['///example.de', 'https://example.de/'],
    ['bäckerei-müller.de', 'https://xn--bckerei-mller-bfb28a.de/'],
    ['www.example.de/a b', 'https://www.example.de/a%20b'],
    ['\texample.de\n', 'https://example.de/'],
    ['127.0.0.1', 'https://127.0.0.1/'],
    // A staging server on this machine, as the README promises.
    ['http://localhost:3000/', 'http://localhost:3000/'],
    ['LocalHost:8080/shop', 'https://localhost:8080/shop'],
    ['localhost', 'https://localhost/'],
  ])('%j → %s', (input, out) => expect(normUrl(input)).toBe(out));

  test.each([
    ['intranet'],
    ['localhost2:3000'],
    ['ftp://localhost'],
    ['ftp://example.de'],
    [''],
    ['   '],
    [undefined],
    [null],
    ['http://'],
    ['https://exa mple.de'],
    ['http://[::1]/'],
  ])('%j → null', input => expect(normUrl(input)).toBeNull());
});

describe('host', () => {
  test.each([
    ['https://www.example.de/seite', 'example.de'],
    ['https://WWW.Example.de:8443/', 'example.de'],
    ['https://www2.example.de/', 'www2.example.de'],
    ['https://shop.example.de/', 'shop.example.de'],
    ['https://www.www.example.de/', 'www.example.de'],
    ['https://bäckerei.de/', 'xn--bckerei-5wa.de'],
    ['http://example.de', 'example.de'],
    ['kein Link', 'kein Link'],
    ['/relativ/pfad', '/relativ/pfad'],
    ['', ''],
  ])('%j → %j', (input, out) => expect(host(input)).toBe(out));
});
