// What changed between two analyses of a site (and between its two last site audits), and the
// progress the customer report shows. Pure: reads only the entries.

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
  /** Findings across pages that are open now and were not before, and the other way round. */
  newFindings: SiteFinding[];
  fixedFindings: SiteFinding[];
}

const open = (f: SiteFinding) => f.status === 'bad' || f.status === 'warn';

/** Compares the findings of two site audits by their id. */
export function findingChanges(before: SiteAudit | null, now: SiteAudit | null): Pick<ChangeList, 'newFindings' | 'fixedFindings'> {
  if (!before || !now) return { newFindings: [], fixedFindings: [] };
  const wasOpen = new Set(before.findings.filter(open).map(f => f.id));
  const isOpen = new Set(now.findings.filter(open).map(f => f.id));
  return {
    newFindings: now.findings.filter(f => open(f) && !wasOpen.has(f.id)),
    fixedFindings: before.findings.filter(f => open(f) && !isOpen.has(f.id)),
  };
}

/** The change list from one analysis to a later one of the same site. */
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
  return {
    before: { at: before.at, score: before.res.score },
    now: { at: now.at, score: now.res.score },
    better, worse, added, term,
    ...findingChanges(audits.before, audits.now),
  };
}

export const analyses = (list: readonly HistoryEntry[]): AnalysisEntry[] =>
  list.filter((e): e is AnalysisEntry => e.kind === 'analysis').sort((a, b) => a.at - b.at);
export const audits = (list: readonly HistoryEntry[]): AuditEntry[] =>
  list.filter((e): e is AuditEntry => e.kind === 'audit').sort((a, b) => a.at - b.at);

/** The change list for the newest analysis of a site against the one before it, or null with only one. */
export function latestChanges(list: readonly HistoryEntry[]): ChangeList | null {
  const a = analyses(list);
  if (a.length < 2) return null;
  const s = audits(list);
  return changeList(a[a.length - 2], a[a.length - 1], {
    before: s.length >= 2 ? s[s.length - 2].audit : null,
    now: s.length >= 2 ? s[s.length - 1].audit : null,
  });
}

export interface Progress {
  first: { at: number; score: number };
  latest: { at: number; score: number };
  /** Checks open in the first analysis and good in the latest (term checks only for the same term). */
  fixed: string[];
}

/** The report's progress from the site's first analysis to `latest`, or null without an earlier one. */
export function progressOf(list: readonly HistoryEntry[], latest: AnalysisEntry): Progress | null {
  const first = analyses(list).find(e => e.at < latest.at);
  if (!first) return null;
  const c = changeList(first, latest);
  return {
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
