import { describe, expect, it } from 'vitest';
import type { PageRecord } from '../../../web/engine/types';
import { insights, NO_RIVALS, STRONG } from '../../../web/competition/insights';
import { serpOf, site } from './sites';

const OWN = 'https://www.fotograf-bielefeld.de/';
// Equal scores unless a test is about them, so the best-site rule stays quiet.
const own = (over: Partial<PageRecord> = {}, score = 70) => site(OWN, over, score);
const rival = (i: number, over: Partial<PageRecord> = {}, score = 70) => site(`https://rivale-${i}.de/`, over, score);
const texts = (sites: ReturnType<typeof site>[], serp = null as ReturnType<typeof serpOf> | null) => insights(sites, serp).map(x => x.text);

describe('insights', () => {
  it('equal sites: the positive "Stark" fallback only', () => {
    expect(insights([own(), rival(1), rival(2)], null)).toEqual([{ text: STRONG, good: true }]);
  });

  it('no competitor reached: the one negative fallback, no rule tested', () => {
    expect(insights([own({ desc: null }, 10)], serpOf([], 40))).toEqual([{ text: NO_RIVALS, good: false }]);
  });

  it.each([
    // The word rule compares with the rounded average: above 1.3 × own and more than 150 apart.
    ['words 800 vs 600', own({ words: 600 }), [rival(1, { words: 800 })],
      'Mehr Text: Die Konkurrenz hat im Schnitt <b>800 Wörter</b>, du <b>600</b>. Schreib mehr über deine Leistungen, Ablauf, Preise und häufige Fragen.'],
    ['words 800 vs 650', own({ words: 650 }), [rival(1, { words: 800 })], null],
    ['words 200 vs 100', own({ words: 100 }), [rival(1, { words: 200 })], null],
    ['words grouped', own({ words: 1000 }), [rival(1, { words: 2000 }), rival(2, { words: 2001 })],
      'Mehr Text: Die Konkurrenz hat im Schnitt <b>2.001 Wörter</b>, du <b>1.000</b>. Schreib mehr über deine Leistungen, Ablauf, Preise und häufige Fragen.'],
    // (4 + 5) / 2 = 4.5 rounds up to 5 > 2 + 2; (4 + 4) / 2 = 4 is not.
    ['h2 average 4.5 → 5', own({ h2: ['a', 'b'] }), [rival(1, { h2: ['1', '2', '3', '4'] }), rival(2, { h2: ['1', '2', '3', '4', '5'] })],
      'Bessere Gliederung: im Schnitt <b>5 Zwischenüberschriften</b>, bei dir <b>2</b>.'],
    ['h2 average 4', own({ h2: ['a', 'b'] }), [rival(1, { h2: ['1', '2', '3', '4'] })], null],
    ['term in the title at a share of 0.5', own({ title: 'Hochzeiten in Bielefeld' }), [rival(1), rival(2, { title: 'Hochzeiten' })],
      'Die meisten haben <b>„Fotograf Bielefeld“ im Seitentitel</b> – du nicht. Das ist der wichtigste Hebel.'],
    ['term in the title at a share below 0.5', own({ title: 'Hochzeiten in Bielefeld' }), [rival(1), rival(2, { title: 'x' }), rival(3, { title: 'y' })], null],
    ['structured data at 0.5', own({ schema: [], microdata: 0 }), [rival(1, { schema: [], microdata: 2 }), rival(2, { schema: [], microdata: 0 })],
      'Die Konkurrenz nutzt <b>strukturierte Daten</b> (Firmen-Infos für Google), du noch nicht.'],
    ['internal links', own({ links: { internal: 8, external: 0, generic: 0 } }), [rival(1, { links: { internal: 14, external: 0, generic: 0 } })],
      'Mehr interne Links: im Schnitt <b>14</b>, bei dir <b>8</b>. Unterseiten besser verlinken.'],
    ['internal links: 13 is 1.625 × 8 but only 5 more', own({ links: { internal: 8, external: 0, generic: 0 } }), [rival(1, { links: { internal: 13, external: 0, generic: 0 } })], null],
    ['slow server: exactly 1.6 ×', own({ ms: 1600 }), [rival(1, { ms: 1000 })], null],
    ['slow server, grouped', own({ ms: 1700 }), [rival(1, { ms: 1000 })],
      'Deine Seite antwortet langsamer (<b>1.700 ms</b> statt 1.000 ms im Schnitt).'],
    ['slow server: 1.6 × but only 300 more', own({ ms: 800 }), [rival(1, { ms: 500 })], null],
    ['description at 0.5', own({ desc: null }), [rival(1), rival(2, { desc: null })], 'Fast alle haben eine <b>Meta-Beschreibung</b> – dir fehlt sie.'],
    ['og image at 0.5', own({ og: { title: null, desc: null, image: null, url: null } }), [rival(1), rival(2, { og: { title: null, desc: null, image: null, url: null } })],
      'Die Konkurrenz hat ein <b>Vorschaubild für Social Media</b>.'],
  ])('%s', (_n, o, rivals, want) => {
    const list = texts([o, ...rivals]);
    if (want === null) expect(list).toEqual([STRONG]);
    else expect(list).toContain(want);
  });

  it('the best competitor: highest score, the first among equals', () => {
    const list = texts([own({}, 60), site('https://a.de/', {}, 70), site('https://www.b.de/', {}, 80), site('https://c.de/', {}, 80)]);
    expect(list).toEqual(['<b>b.de</b> hat technisch die beste Seite (80 Punkte, du 60).']);
    expect(texts([own({}, 80), site('https://a.de/', {}, 80)])).toEqual([STRONG]);
  });

  it('the tip only with an own position above 10', () => {
    const tip = 'Tipp: Für Seite 1 zählen neben der Technik vor allem <b>Inhalte</b> und <b>Verlinkungen von anderen Seiten</b> (z. B. Branchenverzeichnisse, Partner, Presse) und ein gepflegtes <b>Google-Unternehmensprofil</b>.';
    expect(texts([own(), rival(1)], serpOf([], 11))).toEqual([tip]);
    expect(texts([own(), rival(1)], serpOf([], 10))).toEqual([STRONG]);
    expect(texts([own(), rival(1)], serpOf([], null))).toEqual([STRONG]);
  });

  it('without a search term the title rule is not tested; the term is escaped', () => {
    const noKw = own({ kw: '', title: 'x' });
    expect(texts([noKw, rival(1)])).toEqual([STRONG]);
    const odd = own({ kw: '<b>Foto</b>', title: 'x' });
    const r = rival(1, { kw: '<b>Foto</b>', title: '<b>Foto</b> Studio' });
    expect(texts([odd, r])[0]).toContain('<b>„&lt;b&gt;Foto&lt;/b&gt;“ im Seitentitel</b>');
  });

  it('rules come in table order', () => {
    const list = texts([own({ words: 100, desc: null, ms: 2000 }, 50), rival(1, { words: 900, ms: 200 }, 90)], serpOf([], 30));
    expect(list.map(t => t.slice(0, 12))).toEqual(['Mehr Text: D', 'Deine Seite ', 'Fast alle ha', '<b>rivale-1.', 'Tipp: Für Se']);
  });
});
