import { describe, expect, it } from 'vitest';
import { display, marks, METRICS, type Metric } from '../../../web/competition/metrics';
import { entry, serpOf, site } from './sites';

const row = (label: string): Metric => {
  const m = METRICS.find(x => x.label === label);
  if (!m) throw new Error('no measure ' + label);
  return m;
};

describe('METRICS', () => {
  it('has the eleven measures in order with their directions', () => {
    expect(METRICS.map(m => [m.label, m.better])).toEqual([
      ['Punktzahl', 'higher'],
      ['Google-Platz', 'lower'],
      ['Suchbegriff im Titel', 'higher'],
      ['Wörter', 'higher'],
      ['Zwischenüberschriften', 'higher'],
      ['Interne Links', 'higher'],
      ['Bilder ohne Alt-Text', 'lower'],
      ['Strukturierte Daten', 'higher'],
      ['Meta-Beschreibung', 'none'],
      ['Server-Antwort', 'lower'],
      ['HTTPS', 'higher'],
    ]);
  });

  const own = 'https://www.fotograf-bielefeld.de/';
  const serp = serpOf([
    entry(1, 'https://studio.fotograf-bielefeld.de/'),
    entry(4, 'https://fotograf-bielefeld.de/preise'),
    entry(7, 'https://andere.de/'),
  ]);

  it.each([
    ['Punktzahl', site(own, {}, 73), null, 73, '73'],
    ['Google-Platz', site(own), null, null, '–'],
    // Exact host: the subdomain at 1 is another site, the www-less page at 4 is this one.
    ['Google-Platz', site(own), serp, 4, '4'],
    ['Google-Platz', site('https://fremd.de/'), serp, 101, '100+'],
    ['Google-Platz', site('https://fremd.de/'), serpOf([entry(100, 'https://fremd.de/x')]), 100, '100'],
    ['Suchbegriff im Titel', site(own), null, 2, '✓'],
    ['Suchbegriff im Titel', site(own, { title: 'Bielefeld: Fotograf für Hochzeiten' }), null, 1, 'teilweise'],
    ['Suchbegriff im Titel', site(own, { title: 'Hochzeiten' }), null, 0, '✗'],
    ['Suchbegriff im Titel', site(own, { kw: '' }), null, null, '–'],
    ['Wörter', site(own, { words: 12345 }), null, 12345, '12.345'],
    ['Zwischenüberschriften', site(own, { h2: ['a', 'b', 'c'] }), null, 3, '3'],
    ['Interne Links', site(own, { links: { internal: 14, external: 0, generic: 0 } }), null, 14, '14'],
    ['Bilder ohne Alt-Text', site(own, { imgNoAlt: ['a.jpg', 'b.jpg'] }), null, 2, '2'],
    ['Strukturierte Daten', site(own, { schema: [], microdata: 0 }), null, 0, '✗'],
    ['Strukturierte Daten', site(own, { schema: [], microdata: 3 }), null, 1, '✓'],
    ['Strukturierte Daten', site(own, { schema: ['Organization'], microdata: 0 }), null, 1, '✓'],
    ['Meta-Beschreibung', site(own, { desc: 'Kurz & gut' }), null, 10, '10 Zeichen'],
    ['Meta-Beschreibung', site(own, { desc: null }), null, 0, '✗'],
    ['Server-Antwort', site(own, { ms: 1234 }), null, 1234, '1.234 ms'],
    ['HTTPS', site(own, { https: true }), null, 1, '✓'],
    ['HTTPS', site('http://fotograf-bielefeld.de/', { https: false }), null, 0, '✗'],
  ])('%s of %#: value and display form', (label, s, sp, value, shown) => {
    const m = row(label);
    const v = m.value(s, sp);
    expect(v).toBe(value);
    expect(display(m, v)).toBe(shown);
  });
});

describe('marks', () => {
  it.each([
    ['all equal: nothing', 'higher', [5, 5, 5], [null, null, null]],
    ['higher: largest best, smallest worst', 'higher', [3, 9, 1], [null, 'best', 'worst']],
    ['lower: smallest best, largest worst', 'lower', [300, 120, 900], [null, 'best', 'worst']],
    ['ties share the mark', 'higher', [9, 9, 1, 1], ['best', 'best', 'worst', 'worst']],
    ['missing values neither count nor get marked', 'lower', [null, 4, 101], [null, 'best', 'worst']],
    ['one existing value: nothing', 'higher', [null, 7, null], [null, null, null]],
    ['no direction: never', 'none', [0, 150, 80], [null, null, null]],
  ] as const)('%s', (_name, better, values, want) => {
    expect(marks(better, [...values])).toEqual(want);
  });
});
