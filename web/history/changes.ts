// What changed between two analyses of the same page (and between the site's two last site
// audits), and the progress the customer report shows. Scores are compared over the checks both
// analyses have: a speed test or a newer catalogue in one of them is no change of the page.
// Pure: reads only the entries.

import { scoreOf } from '../engine/score';
import type { Check, Status } from '../engine/types';
import type { SiteAudit, SiteFinding } from '../engine/site/types';
import type { AnalysisEntry, AuditEntry, HistoryEntry } from './types';

// Info checks carry no points, so they neither get better nor worse.
const RANK: Record<Status, number> = { bad: 0, warn: 1, ok: 2, info: -1 };

export interface CheckChange {
  id: string;
  title: string;
  from: Status;
  to: Status;
}

export interface ChangeList {
  before: { at: number; score: number };
  now: { at: number; score: number };
  better: CheckChange[];
  worse: CheckChange[];
  /** Checks the older analysis did not have (a newer catalogue, a speed test run only now). */
  added: Check[];
  /** Set when the search term differs; the term's own checks are then not compared. */
  term: { from: string; to: string } | null;
  /** Set when the scores are taken over the checks both analyses have, not their own totals. */
  shared: boolean;
  /** Which of the two alone has a speed test; its score then differs by more than the page did. */
  speedOnly: 'before' | 'now' | null;
  /** The two site audits the findings come from, with their moments and scores. */
  site: { before: { at: number; score: number | null }; now: { at: number; score: number | null } } | null;
  /** Findings across pages that are open now and were not before, and the other way round. */
  newFindings: SiteFinding[];
  fixedFindings: SiteFinding[];
}

/** The page an analysis is of: its final address without a fragment. */
export function pageOf(url: string): string {
  const i = url.indexOf('#');
  return i < 0 ? url : url.slice(0, i);
}

const samePage = (a: AnalysisEntry, b: AnalysisEntry) => pageOf(a.res.url) === pageOf(b.res.url);
const hasSpeed = (e: AnalysisEntry) => e.res.speed !== null || e.res.checks.some(c => c.cat === 'speed');

const open = (f: SiteFinding) => f.status === 'bad' || f.status === 'warn';

/** Compares the findings of two site audits by their id. */
export function findingChanges(before: SiteAudit | null, now: SiteAudit | null): Pick<ChangeList, 'site' | 'newFindings' | 'fixedFindings'> {
  if (!before || !now) return { site: null, newFindings: [], fixedFindings: [] };
  const site = { before: { at: before.at, score: before.score }, now: { at: now.at, score: now.score } };
  const wasOpen = new Set(before.findings.filter(open).map(f => f.id));
  const isOpen = new Set(now.findings.filter(open).map(f => f.id));
  return {
    site,
    newFindings: now.findings.filter(f => open(f) && !wasOpen.has(f.id)),
    fixedFindings: before.findings.filter(f => open(f) && !isOpen.has(f.id)),
  };
}

/**
 * The scores of both analyses over the checks they share, by the one scoring rule; their own
 * totals when they have the same checks. A changed search term is named beside the scores.
 */
function sharedScores(before: AnalysisEntry, now: AnalysisEntry): { before: number; now: number; shared: boolean } {
  const a = new Set(before.res.checks.map(c => c.id));
  const b = new Set(now.res.checks.map(c => c.id));
  const both = (c: Check) => a.has(c.id) && b.has(c.id);
  if (a.size === b.size && [...a].every(id => b.has(id))) return { before: before.res.score, now: now.res.score, shared: false };
  return {
    before: scoreOf(before.res.checks.filter(both)).score,
    now: scoreOf(now.res.checks.filter(both)).score,
    shared: true,
  };
}

/** The change list from one analysis to a later one of the same page. */
export function changeList(
  before: AnalysisEntry,
  now: AnalysisEntry,
  audits: { before: SiteAudit | null; now: SiteAudit | null } = { before: null, now: null },
): ChangeList {
  const term = before.res.kw === now.res.kw ? null : { from: before.res.kw, to: now.res.kw };
  const old = new Map(before.res.checks.map(c => [c.id, c]));
  const better: CheckChange[] = [];
  const worse: CheckChange[] = [];
  const added: Check[] = [];
  for (const c of now.res.checks) {
    if (term && c.cat === 'kw') continue;
    const was = old.get(c.id);
    if (!was) {
      added.push(c);
      continue;
    }
    const a = RANK[was.status];
    const b = RANK[c.status];
    if (a < 0 || b < 0 || a === b) continue;
    (b > a ? better : worse).push({ id: c.id, title: c.title, from: was.status, to: c.status });
  }
  const scores = sharedScores(before, now);
  const speedBefore = hasSpeed(before);
  const speedNow = hasSpeed(now);
  return {
    before: { at: before.at, score: scores.before },
    now: { at: now.at, score: scores.now },
    better, worse, added, term,
    shared: scores.shared,
    speedOnly: speedBefore === speedNow ? null : speedBefore ? 'before' : 'now',
    ...findingChanges(audits.before, audits.now),
  };
}

export const analyses = (list: readonly HistoryEntry[]): AnalysisEntry[] =>
  list.filter((e): e is AnalysisEntry => e.kind === 'analysis').sort((a, b) => a.at - b.at);
export const audits = (list: readonly HistoryEntry[]): AuditEntry[] =>
  list.filter((e): e is AuditEntry => e.kind === 'audit').sort((a, b) => a.at - b.at);

/**
 * The change list for the newest analysis of a page (the site's newest analysis when none is
 * named) against the analysis of the same page before it, or null without one.
 */
export function latestChanges(list: readonly HistoryEntry[], page: string | null = null): ChangeList | null {
  const all = analyses(list);
  const latest = page === null ? all[all.length - 1] : all.filter(e => pageOf(e.res.url) === pageOf(page)).pop();
  if (!latest) return null;
  const before = all.filter(e => e.at < latest.at && samePage(e, latest)).pop();
  if (!before) return null;
  const s = audits(list);
  return changeList(before, latest, {
    before: s.length >= 2 ? s[s.length - 2].audit : null,
    now: s.length >= 2 ? s[s.length - 1].audit : null,
  });
}

export interface Progress {
  /** The page both analyses are of. */
  page: string;
  first: { at: number; score: number };
  latest: { at: number; score: number };
  /** Checks open in the first analysis and good in the latest (term checks only for the same term). */
  fixed: string[];
  /** As in the change list: scored over the shared checks, and which one alone has a speed test. */
  shared: boolean;
  speedOnly: 'before' | 'now' | null;
}

/** The report's progress from the page's first analysis to `latest`, or null without an earlier one. */
export function progressOf(list: readonly HistoryEntry[], latest: AnalysisEntry): Progress | null {
  const first = analyses(list).find(e => e.at < latest.at && samePage(e, latest));
  if (!first) return null;
  const c = changeList(first, latest);
  return {
    page: pageOf(latest.res.url),
    shared: c.shared,
    speedOnly: c.speedOnly,
    first: c.before,
    latest: c.now,
    fixed: c.better.filter(x => x.to === 'ok').map(x => x.title),
  };
}

/** The last Auto-Fix commit or undo after the analysis before `at` (and up to `at`), or null. */
export function fixMarkFor(list: readonly HistoryEntry[], at: number): AnalysisEntry['after'] {
  const prev = analyses(list).filter(e => e.at < at).pop()?.at ?? -Infinity;
  let mark: AnalysisEntry['after'] = null;
  for (const e of list) {
    if (e.kind === 'fix' && e.at > prev && e.at <= at && (!mark || e.at >= mark.at)) mark = e.fix;
  }
  return mark;
}
