// The change list between two analyses of a site, the site findings between two audits, the
// report's progress and the link of an analysis to the Auto-Fix before it.

import { describe, expect, it } from 'vitest';
import { changeList, fixMarkFor, latestChanges, progressOf } from '../../../web/history/changes';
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
