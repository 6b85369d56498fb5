// The change list between two analyses of a site, the site findings between two audits, the
// report's progress and the link of an analysis to the Auto-Fix before it.

import { describe, expect, it } from 'vitest';
import { changeList, fixMarkFor, latestChanges, progressOf } from '../../../web/history/changes';
import { scoreOf } from '../../../web/engine/score';
import type { Status } from '../../../web/engine/types';
import { analysis, audit, chk, DAY, finding, fix, T0 } from './fixtures';

const ids = (l: { id: string }[]) => l.map(c => c.id);

describe('changeList', () => {
  it.each<[string, Status | null, Status | null, 'better' | 'worse' | 'added' | 'none']>([
    ['bad to ok', 'bad', 'ok', 'better'],
    ['bad to warn', 'bad', 'warn', 'better'],
    ['warn to ok', 'warn', 'ok', 'better'],
    ['ok to bad', 'ok', 'bad', 'worse'],
    ['ok to warn', 'ok', 'warn', 'worse'],
    ['unchanged', 'warn', 'warn', 'none'],
    ['info to ok counts as no change', 'info', 'ok', 'none'],
    ['ok to info counts as no change', 'ok', 'info', 'none'],
    ['missing in the older entry', null, 'bad', 'added'],
    ['missing in the newer entry', 'bad', null, 'none'],
  ])('%s', (_, from, to, expected) => {
    const base = [chk('tech', 'https', 'ok'), chk('content', 'h2', 'warn')];
    const before = analysis(from ? [...base, chk('tech', 'x', from)] : base, T0);
    const now = analysis(to ? [...base, chk('tech', 'x', to)] : base, T0 + DAY);
    const c = changeList(before, now);
    expect({ better: ids(c.better), worse: ids(c.worse), added: ids(c.added) }).toEqual({
      better: expected === 'better' ? ['x'] : [],
      worse: expected === 'worse' ? ['x'] : [],
      added: expected === 'added' ? ['x'] : [],
    });
    expect(c.term).toBeNull();
  });

  it('names the scores and moments of both analyses, and the statuses of each change', () => {
    const before = analysis([chk('tech', 'a', 'bad'), chk('tech', 'b', 'ok')], T0);
    const now = analysis([chk('tech', 'a', 'ok'), chk('tech', 'b', 'warn')], T0 + DAY);
    const c = changeList(before, now);
    expect(c.before).toEqual({ at: T0, score: before.res.score });
    expect(c.now).toEqual({ at: T0 + DAY, score: now.res.score });
    expect(c.better).toEqual([{ id: 'a', title: 'Titel a', from: 'bad', to: 'ok' }]);
    expect(c.worse).toEqual([{ id: 'b', title: 'Titel b', from: 'ok', to: 'warn' }]);
  });

  it('compares the term checks like the others when the search term is the same', () => {
    const before = analysis([chk('kw', 'kwTitle', 'bad'), chk('kw', 'kwH1', 'ok')], T0, { kw: 'Tischler Bielefeld' });
    const now = analysis([chk('kw', 'kwTitle', 'ok'), chk('kw', 'kwH1', 'warn')], T0 + DAY, { kw: 'Tischler Bielefeld' });
    const c = changeList(before, now);
    expect(c.term).toBeNull();
    expect({ better: ids(c.better), worse: ids(c.worse) }).toEqual({ better: ['kwTitle'], worse: ['kwH1'] });
  });

  it('says that the search term changed instead of comparing the term checks', () => {
    const before = analysis([chk('kw', 'kwTitle', 'bad'), chk('kw', 'kwH1', 'ok'), chk('tech', 'lang', 'bad')], T0, { kw: 'Tischler Bielefeld' });
    const now = analysis([chk('kw', 'kwTitle', 'ok'), chk('kw', 'kwH1', 'bad'), chk('kw', 'kwAlt', 'ok'), chk('tech', 'lang', 'ok')], T0 + DAY, { kw: 'Schreiner Bielefeld' });
    const c = changeList(before, now);
    expect(c.term).toEqual({ from: 'Tischler Bielefeld', to: 'Schreiner Bielefeld' });
    expect({ better: ids(c.better), worse: ids(c.worse), added: ids(c.added) }).toEqual({ better: ['lang'], worse: [], added: [] });
  });

  it('lists new and fixed site findings between the two audits', () => {
    const before = audit(T0, [finding('broken', 'bad'), finding('dupTitle', 'warn'), finding('chains', 'ok'), finding('orphans', 'info')]);
    const now = audit(T0 + DAY, [finding('broken', 'ok'), finding('dupTitle', 'warn'), finding('chains', 'warn'), finding('orphans', 'warn')]);
    const c = changeList(analysis([], T0), analysis([], T0 + DAY), { before: before.audit, now: now.audit });
    expect(ids(c.newFindings)).toEqual(['chains', 'orphans']);
    expect(ids(c.fixedFindings)).toEqual(['broken']);
  });
});

describe('latestChanges', () => {
  it('compares the newest analysis with the one before, whatever order the list has', () => {
    const list = [
      analysis([chk('tech', 'a', 'bad')], T0 + 2 * DAY),
      analysis([chk('tech', 'a', 'ok')], T0),
      analysis([chk('tech', 'a', 'warn')], T0 + DAY),
      fix('commit', T0 + 1.5 * DAY),
    ];
    const c = latestChanges(list)!;
    expect([c.before.at, c.now.at]).toEqual([T0 + DAY, T0 + 2 * DAY]);
    expect(c.worse).toEqual([{ id: 'a', title: 'Titel a', from: 'warn', to: 'bad' }]);
  });

  it('is null with a single analysis', () => {
    expect(latestChanges([analysis([], T0), audit(T0, [])])).toBeNull();
  });
});

describe('progressOf', () => {
  it('goes from the first analysis to the latest and names the checks now good', () => {
    const first = analysis([chk('tech', 'a', 'bad'), chk('tech', 'b', 'warn'), chk('tech', 'c', 'bad')], T0);
    const middle = analysis([chk('tech', 'a', 'ok'), chk('tech', 'b', 'bad'), chk('tech', 'c', 'bad')], T0 + DAY);
    const latest = analysis([chk('tech', 'a', 'ok'), chk('tech', 'b', 'ok'), chk('tech', 'c', 'warn')], T0 + 2 * DAY);
    expect(progressOf([latest, middle, first], latest)).toEqual({
      page: latest.res.url, shared: false, speedOnly: null,
      first: { at: T0, score: first.res.score },
      latest: { at: T0 + 2 * DAY, score: latest.res.score },
      fixed: ['Titel a', 'Titel b'],
    });
  });

  it('is null when the latest analysis is the first', () => {
    const only = analysis([chk('tech', 'a', 'bad')], T0);
    expect(progressOf([only], only)).toBeNull();
  });
});

describe('fixMarkFor', () => {
  it.each<[string, number[], number | null]>([
    ['a commit after the last analysis links the next', [T0 + 2], T0 + 2],
    ['the last of several fixes counts', [T0 + 2, T0 + 3], T0 + 3],
    ['a fix before the last analysis is already linked to it', [T0 - 1], null],
    ['a fix after the analysis does not link it', [T0 + 20], null],
  ])('%s', (_, fixes, expected) => {
    const list = [analysis([], T0), ...fixes.map((at, i) => fix(i % 2 ? 'undo' : 'commit', at))];
    expect(fixMarkFor(list, T0 + 10)?.at ?? null).toBe(expected);
  });
});

describe('like with like', () => {
  const HOME = 'https://www.holzmann-tischlerei.de/';
  const SUB = 'https://www.holzmann-tischlerei.de/kuechen';
  const base = (alt: Status) => [chk('tech', 'https', 'ok'), chk('content', 'h2', 'warn'), chk('content', 'alt', alt)];
  const speed = [chk('speed', 'perf', 'bad', { w: 8 }), chk('speed', 'lcp', 'bad', { w: 4 })];
  const withSpeed = (e: ReturnType<typeof analysis>) => {
    e.res = { ...e.res, speed: { perf: 30, lcp: 6, fcp: 3, cls: 0.3, tbt: 900 } };
    return e;
  };

  // Entries as the history kept them before: no field names the page or the checks compared.
  it.each<[string, () => ReturnType<typeof analysis>[], string | null, [number, number] | null]>([
    ['the same page is compared with its analysis before', () => [
      analysis(base('bad'), T0, { url: HOME }), analysis(base('warn'), T0 + DAY, { url: HOME }),
    ], HOME, [T0, T0 + DAY]],
    ['a sub-page is not compared with the home page', () => [
      analysis(base('bad'), T0, { url: HOME }), analysis(base('ok'), T0 + DAY, { url: SUB }),
    ], SUB, null],
    ['a sub-page skips the home page between its two analyses', () => [
      analysis(base('bad'), T0, { url: SUB }), analysis(base('ok'), T0 + DAY, { url: HOME }), analysis(base('warn'), T0 + 2 * DAY, { url: SUB }),
    ], SUB, [T0, T0 + 2 * DAY]],
    ['the home page skips a sub-page analysed after it', () => [
      analysis(base('bad'), T0, { url: HOME }), analysis(base('warn'), T0 + DAY, { url: HOME }), analysis(base('ok'), T0 + 2 * DAY, { url: SUB }),
    ], HOME, [T0, T0 + DAY]],
    ['without a page named, the newest analysis is compared with its own page only', () => [
      analysis(base('bad'), T0, { url: HOME }), analysis(base('ok'), T0 + DAY, { url: SUB }),
    ], null, null],
  ])('%s', (_, list, page, expected) => {
    const c = latestChanges(list(), page);
    expect(c && [c.before.at, c.now.at]).toEqual(expected);
  });

  it.each<[string, boolean, boolean, 'before' | 'now' | null]>([
    ['speed test only in the older analysis', true, false, 'before'],
    ['speed test only in the newer analysis', false, true, 'now'],
  ])('%s: both scores over the shared checks, by the one scoring rule', (_, older, newer, only) => {
    const mk = (alt: Status, s: boolean, at: number) => {
      const e = analysis(s ? [...base(alt), ...speed] : base(alt), at, { url: HOME });
      return s ? withSpeed(e) : e;
    };
    const before = mk('warn', older, T0);
    const now = mk('ok', newer, T0 + DAY);
    const c = latestChanges([before, now], HOME)!;
    expect([c.before.score, c.now.score]).toEqual([scoreOf(base('warn')).score, scoreOf(base('ok')).score]);
    expect(c.speedOnly).toBe(only);
    expect(c.shared).toBe(true);
    // The raw totals differ by far more than the page did.
    expect(Math.abs(now.res.score - before.res.score)).toBeGreaterThan(Math.abs(c.now.score - c.before.score));
  });

  it('keeps the analyses\' own totals when both have the same checks', () => {
    const before = withSpeed(analysis([...base('warn'), ...speed], T0, { url: HOME }));
    const now = withSpeed(analysis([...base('ok'), ...speed], T0 + DAY, { url: HOME }));
    const c = latestChanges([before, now], HOME)!;
    expect([c.before.score, c.now.score, c.shared, c.speedOnly]).toEqual([before.res.score, now.res.score, false, null]);
  });

  it('gives the report the progress of the analysed page, from its own first analysis, over the shared checks', () => {
    const list = [
      analysis(base('bad'), T0, { url: HOME }),
      withSpeed(analysis([...base('bad'), ...speed], T0 + DAY, { url: SUB })),
      analysis(base('ok'), T0 + 2 * DAY, { url: SUB }),
    ];
    const p = progressOf(list, list[2])!;
    expect(p).toMatchObject({
      page: SUB, speedOnly: 'before', shared: true,
      first: { at: T0 + DAY, score: scoreOf(base('bad')).score }, latest: { at: T0 + 2 * DAY, score: scoreOf(base('ok')).score },
      fixed: ['Titel alt'],
    });
    expect(progressOf(list.slice(0, 2), list[1])).toBeNull();
  });
});
