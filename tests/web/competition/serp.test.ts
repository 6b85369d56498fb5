import { describe, expect, it } from 'vitest';
import { costText, ownPosition, pickRivals, posText, rateText, serpEntries } from '../../../web/competition/serp';
import { entry } from './sites';

describe('posText', () => {
  it.each([
    [1, 'Top 3 – stark!'],
    [3, 'Top 3 – stark!'],
    [4, 'Seite 1 bei Google'],
    [10, 'Seite 1 bei Google'],
    [11, 'Seite 2 – kaum jemand klickt so weit'],
    [20, 'Seite 2 – kaum jemand klickt so weit'],
    [21, 'Seite 3 – kaum jemand klickt so weit'],
    [100, 'Seite 10 – kaum jemand klickt so weit'],
    [null, 'Nicht in den Top 100 gefunden'],
  ])('%s → %s', (pos, text) => {
    expect(posText(pos)).toBe(text);
  });
});

describe('serpEntries', () => {
  it('takes position, title and link, and the host without www', () => {
    expect(serpEntries([{ title: 'Foto Meyer', link: 'https://www.foto-meyer.de/hochzeit', snippet: '…', position: 1 }])).toEqual([
      { pos: 1, title: 'Foto Meyer', link: 'https://www.foto-meyer.de/hochzeit', host: 'foto-meyer.de' },
    ]);
  });

  it('a missing, zero or non-numeric position becomes the place in the reply', () => {
    const list = serpEntries([
      { title: 'a', link: 'https://a.de/' },
      { title: 'b', link: 'https://b.de/', position: 0 },
      { title: 'c', link: 'https://c.de/', position: '7' },
      { title: 'd', link: 'https://d.de/', position: 12 },
    ]);
    expect(list.map(e => e.pos)).toEqual([1, 2, 3, 12]);
  });

  it.each([
    ['not a list', { 0: { link: 'https://a.de/' } }],
    ['absent', undefined],
    ['a text', 'organic'],
  ])('organic %s gives no entries', (_n, organic) => {
    expect(serpEntries(organic)).toEqual([]);
  });

  it('drops results that are no record or whose link is no web address; a title of another type is empty', () => {
    const list = serpEntries([
      null, 'x', 42,
      { title: 'js', link: 'javascript:alert(1)', position: 1 },
      { title: 'kaputt', link: 'nur text', position: 2 },
      { title: 'keine', position: 3 },
      { title: ['x'], link: 'http://ok.de', position: 4 },
    ]);
    expect(list).toEqual([{ pos: 4, title: '', link: 'http://ok.de/', host: 'ok.de' }]);
  });

  it('keeps a title with markup as text (escaped where it is drawn)', () => {
    expect(serpEntries([{ title: '<img src=x onerror=alert(1)>', link: 'https://a.de/', position: 1 }])[0].title).toBe('<img src=x onerror=alert(1)>');
  });
});

describe('ownPosition', () => {
  const list = [entry(1, 'https://andere.de/'), entry(2, 'https://shop.meine-firma.de/'), entry(5, 'https://www.meine-firma.de/')];
  it.each([
    ['a subdomain counts as the own site', 'meine-firma.de', 2],
    ['no hit', 'fremd.de', null],
    ['an empty host never matches', '', null],
    ['a host ending in the same letters is another site', 'firma.de', null],
  ])('%s', (_n, me, want) => {
    expect(ownPosition(list, me)).toBe(want);
  });
});

describe('pickRivals', () => {
  const links = (...hosts: string[]) => hosts.map((h, i) => entry(i + 1, `https://${h}/seite`));
  it.each([
    ['same host twice counts once (www or not)', links('a.de', 'www.a.de', 'b.de'), 'x.de', ['a.de', 'b.de']],
    ['the own host is skipped, its subdomain may be chosen', links('meine.de', 'blog.meine.de', 'b.de'), 'meine.de', ['blog.meine.de', 'b.de']],
    ['portal names anywhere in the host', links('de.wikipedia.org', 'mein-ebay-shop.de', 'maps.google.com', 'gelbeseiten.de', 'b.de', 'de.linkedin.com', 'x11880y.de'), '', ['b.de']],
    ['five at most', links('a.de', 'b.de', 'c.de', 'd.de', 'e.de', 'f.de'), '', ['a.de', 'b.de', 'c.de', 'd.de', 'e.de']],
    ['fewer than five acceptable', links('a.de', 'youtube.com'), '', ['a.de']],
    ['nothing acceptable', [], '', []],
  ])('%s', (_n, list, me, hosts) => {
    expect(pickRivals(list, me)).toEqual(hosts.map(h => `https://${h}/seite`));
  });
});

describe('cost estimate', () => {
  it.each([
    [0.92, '0,002', '0,92'],
    [0.9, '0,002', '0,9'],
    [1, '0,002', '1'],
    [0.9234, '0,002', '0,923'],
    [0.1, '0,000', '0,1'],
    [1.25, '0,003', '1,25'],
    [1000, '2,000', '1.000'],
  ])('rate %s: cost %s, rate %s', (rate, cost, shown) => {
    expect(costText(rate)).toBe(cost);
    expect(rateText(rate)).toBe(shown);
  });
});
