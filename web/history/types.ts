// The records of the history: every finished analysis and site audit of a site (its origin),
// and the Auto-Fix commits and undos made for it, each stamped with the moment it finished.
// Declared as shapes over the engine's records; `validEntry` reads stored and imported entries
// through them.

import { Invalid, nul, obj, oneOf, str, type Infer, type Shape } from '../engine/shape';
import { ANALYSIS_RESULT, FIELD } from '../engine/types';
import { SITE_AUDIT } from '../engine/site/types';

const { moment } = FIELD;

const commitId: Shape<string> = (v, p) => {
  const s = str(64)(v, p);
  if (!/^[0-9a-f]{7,64}$/i.test(s)) throw new Invalid(`${p}: keine Commit-Kennung`);
  return s;
};

/** An Auto-Fix commit or its undo, as the analysis after it is linked to it. */
export const FIX_MARK = obj({ kind: oneOf('commit', 'undo'), sha: commitId, at: moment });
export type FixMark = Infer<typeof FIX_MARK>;
export type FixKind = FixMark['kind'];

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

/** A site key as stored: the origin itself. */
export const SITE_SHAPE: Shape<string> = (v, p) => {
  const s = str(8192)(v, p);
  if (siteKey(s) !== s) throw new Invalid(`${p}: keine Website-Adresse`);
  return s;
};

/** Every kind of entry with its shape. */
export const ENTRY = {
  analysis: obj({
    kind: oneOf('analysis'),
    site: SITE_SHAPE,
    at: moment,
    res: ANALYSIS_RESULT,
    /** The last Auto-Fix commit or undo between the analysis before and this one. */
    after: nul(FIX_MARK),
  }),
  audit: obj({ kind: oneOf('audit'), site: SITE_SHAPE, at: moment, audit: SITE_AUDIT }),
  fix: obj({ kind: oneOf('fix'), site: SITE_SHAPE, at: moment, fix: FIX_MARK }),
};

export type AnalysisEntry = Infer<typeof ENTRY.analysis>;
export type AuditEntry = Infer<typeof ENTRY.audit>;
export type FixEntry = Infer<typeof ENTRY.fix>;
export type HistoryEntry = AnalysisEntry | AuditEntry | FixEntry;
export type EntryKind = HistoryEntry['kind'];

/** How many entries of each kind a site keeps; the oldest go first. */
export const LIMITS: Record<EntryKind, number> = { analysis: 50, audit: 10, fix: 50 };

/** One stored entry may not be larger than this (as JSON, in bytes). */
export const MAX_ENTRY_BYTES = 20 * 1024 * 1024;
