// The records of the history: every finished analysis and site audit of a site (its origin),
// and the Auto-Fix commits and undos made for it, each stamped with the moment it finished.

import type { AnalysisResult } from '../engine/types';
import type { SiteAudit } from '../engine/site/types';

export type FixKind = 'commit' | 'undo';

/** An Auto-Fix commit or its undo, as the analysis after it is linked to it. */
export interface FixMark {
  kind: FixKind;
  sha: string;
  at: number;
}

export interface AnalysisEntry {
  kind: 'analysis';
  site: string;
  at: number;
  res: AnalysisResult;
  /** The last Auto-Fix commit or undo between the analysis before and this one. */
  after: FixMark | null;
}

export interface AuditEntry {
  kind: 'audit';
  site: string;
  at: number;
  audit: SiteAudit;
}

export interface FixEntry {
  kind: 'fix';
  site: string;
  at: number;
  fix: FixMark;
}

export type HistoryEntry = AnalysisEntry | AuditEntry | FixEntry;
export type EntryKind = HistoryEntry['kind'];

/** How many entries of each kind a site keeps; the oldest go first. */
export const LIMITS: Record<EntryKind, number> = { analysis: 50, audit: 10, fix: 50 };

/** One stored entry may not be larger than this (as JSON, in bytes). */
export const MAX_ENTRY_BYTES = 20 * 1024 * 1024;

/** The site an address belongs to in the history: its origin, or null for no web address. */
export function siteKey(url: unknown): string | null {
  if (typeof url !== 'string') return null;
  try {
    const u = new URL(url);
    return u.protocol === 'http:' || u.protocol === 'https:' ? u.origin : null;
  } catch {
    return null;
  }
}
