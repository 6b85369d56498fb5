import { describe, expect, test } from 'vitest';
import { runChecks } from '../../../web/engine/checks';
import { missingPage, scoreOf, STL, todos, todoText, verdict } from '../../../web/engine/score';
import type { Check, Status } from '../../../web/engine/types';
import { goodRecord } from '../analysis/record';

const ck = (cat: Check['cat'], w: number, status: Status, id = `${cat}${w}${status}`): Check =>
  ({ cat, id, w, status, title: 'T' + id, found: '', fix: 'F' + id, gain: 'G' + id });

describe('scoreOf', () => {
  test('every check ok scores 100 everywhere; every scored check bad scores 0', () => {
    const good = runChecks(goodRecord());
    expect(scoreOf(good)).toEqual({ score: 100, cats: { tech: 100, content: 100, kw: 100, social: 100 } });
    const bad = good.map(c => ({ ...c, status: c.status === 'info' ? 'info' : 'bad' }) as Check);
    expect(scoreOf(bad)).toEqual({ score: 0, cats: { tech: 0, content: 0, kw: 0, social: 0 } });
  });

  test('info is left out of sum and maximum', () => {
    const base = [ck('content', 6, 'ok'), ck('content', 3, 'bad')];
    expect(scoreOf([...base, ck('content', 4, 'info')])).toEqual(scoreOf(base));
    expect(scoreOf(base).cats.content).toBe(67);
  });

  test('11.5 of 20 is 57, not 58, in double precision', () => {
    // 5 + 3 + 3 × 0.5 + 2 = 11.5 of 5 + 3 + 3 + 2 + 7 = 20.
    const cs = [ck('tech', 5, 'ok'), ck('tech', 3, 'ok'), ck('tech', 3, 'warn'), ck('tech', 2, 'ok'), ck('tech', 7, 'bad')];
    expect(scoreOf(cs)).toEqual({ score: 57, cats: { tech: 57 } });
  });

  test('the total weighs every check, not the mean of the categories; halves round up', () => {
    const cs = [ck('tech', 10, 'ok'), ck('social', 1, 'warn'), ck('social', 1, 'warn'), ck('social', 6, 'bad')];
    // tech 100, social 1/8 = 12.5 → 13, total 11/18 = 61.1 → 61 (the mean would be 56).
    expect(scoreOf(cs)).toEqual({ score: 61, cats: { tech: 100, social: 13 } });
  });

  test('no scored checks: total 0 and no categories', () => {
    expect(scoreOf([])).toEqual({ score: 0, cats: {} });
    expect(scoreOf([ck('content', 4, 'info')])).toEqual({ score: 0, cats: {} });
  });

  test('speed checks added later make a speed category', () => {
    const cs = [...runChecks(goodRecord({ kw: '' })), ck('speed', 8, 'warn'), ck('speed', 4, 'bad')];
    const s = scoreOf(cs);
    expect(s.cats.speed).toBe(33);
    // 114 of 126 possible: (114 + 4) / 126 × 100 = 93.65…
    expect(s.score).toBe(94);
    expect(Object.keys(s.cats)).toEqual(['tech', 'content', 'social', 'speed']);
  });
});

describe('todos', () => {
  test('bad before warn, heavier first, list order for ties; at most eight', () => {
    const checks = [
      ck('tech', 10, 'warn', 'w10'), ck('tech', 3, 'warn', 'w3a'), ck('tech', 1, 'bad', 'b1'), ck('tech', 5, 'ok', 'ok5'),
      ck('content', 3, 'warn', 'w3b'), ck('content', 4, 'info', 'i4'), ck('content', 8, 'bad', 'b8'), ck('kw', 2, 'warn', 'w2'),
      ck('social', 3, 'warn', 'w3c'), ck('social', 1, 'warn', 'w1'), ck('speed', 3, 'warn', 'w3speed'), ck('speed', 8, 'bad', 'b8speed'),
      ck('speed', 1, 'warn', 'w1speed'),
    ];
    expect(todos({ checks }).map(c => c.id)).toEqual(['b8', 'b8speed', 'b1', 'w10', 'w3a', 'w3b', 'w3c', 'w3speed']);
    expect(checks.map(c => c.id)[0]).toBe('w10');
  });

  test('no open checks, no to-dos', () => {
    expect(todos({ checks: runChecks(goodRecord()) })).toEqual([]);
  });
});

describe('todoText', () => {
  const at = new Date(2026, 0, 5, 9, 7).getTime();

  test('header with host and short date, numbered steps, credit line', () => {
    const checks = [ck('tech', 3, 'warn', 'a'), ck('tech', 10, 'bad', 'b')];
    const text = todoText({ url: 'https://www.fotograf-bielefeld.de/preise', at, checks });
    const lines = text.split('\n');
    expect(lines.slice(0, 5)).toEqual([
      'Orvix Ranking – Schritte für fotograf-bielefeld.de (5.1.2026)',
      '',
      '1. Tb: Fb – bringt: Gb',
      '2. Ta: Fa – bringt: Ga',
      '',
    ]);
    expect(lines.length).toBe(6);
    expect(lines[5]).toMatch(/KALMUNDO/);
  });

  test('with no steps the header and credit are three empty lines apart', () => {
    const lines = todoText({ url: 'https://a.de/', at: new Date(2026, 11, 24).getTime(), checks: [] }).split('\n');
    expect(lines.slice(0, 4)).toEqual(['Orvix Ranking – Schritte für a.de (24.12.2026)', '', '', '']);
    expect(lines.length).toBe(5);
  });
});

describe('verdict and labels', () => {
  test.each([
    [100, 'Sehr gut – jetzt geht es um Feinschliff und Inhalte.'],
    [85, 'Sehr gut – jetzt geht es um Feinschliff und Inhalte.'],
    [84, 'Solide Basis, aber es gibt klare Baustellen.'],
    [70, 'Solide Basis, aber es gibt klare Baustellen.'],
    [69, 'Ausbaufähig – hier liegt viel Potenzial.'],
    [50, 'Ausbaufähig – hier liegt viel Potenzial.'],
    [49, 'Kritisch – Google hat es mit dieser Seite schwer.'],
    [0, 'Kritisch – Google hat es mit dieser Seite schwer.'],
  ])('%i', (score, text) => expect(verdict(score)).toBe(text));

  test('STL', () => expect(STL).toEqual({ ok: 'Gut', warn: 'Verbessern', bad: 'Kritisch', info: 'Info' }));
});

describe('missingPage: an answer other than 200 is no page to score', () => {
  test.each<[number, string | null]>([
    [200, null],
    [404, 'Diese Seite gibt es nicht (Antwort-Code 404)'],
    [410, 'Diese Seite gibt es nicht mehr (Antwort-Code 410)'],
    [401, 'Diese Seite ist nur mit Anmeldung zu sehen (Antwort-Code 401)'],
    [403, 'Diese Seite ist gesperrt (Antwort-Code 403)'],
    [500, 'Der Server meldet einen Fehler (Antwort-Code 500)'],
    [503, 'Der Server meldet einen Fehler (Antwort-Code 503)'],
    [599, 'Der Server meldet einen Fehler (Antwort-Code 599)'],
    [301, 'Diese Adresse leitet nur weiter (Antwort-Code 301)'],
    [204, 'Diese Seite ist nicht abrufbar (Antwort-Code 204)'],
    [400, 'Diese Seite ist nicht abrufbar (Antwort-Code 400)'],
    [429, 'Diese Seite ist nicht abrufbar (Antwort-Code 429)'],
  ])('%i → %j', (status, text) => expect(missingPage({ status })).toBe(text));
});
