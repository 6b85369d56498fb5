// What the history accepts: every entry read through its kind's shape (web/history/types.ts),
// for imported files and for what comes back out of the database (a damaged entry is left out,
// never shown half). Pure: no DOM, no network.

import { Invalid } from '../engine/shape';
import { ENTRY, LIMITS, siteKey, type HistoryEntry } from './types';

/** The entry as a clean copy, or the German reason why it is no usable entry. */
export function validEntry(v: unknown): HistoryEntry | string {
  const kind = (v as { kind?: unknown } | null)?.kind;
  if (typeof kind !== 'string' || !Object.prototype.hasOwnProperty.call(ENTRY, kind)) return 'unbekannte Art von Eintrag';
  try {
    const e: HistoryEntry = ENTRY[kind as HistoryEntry['kind']](v, kind);
    // The entry's own moment and site follow from what it holds, so a file cannot file it elsewhere.
    if (e.kind === 'analysis' && (e.at !== e.res.at || siteKey(e.res.url) !== e.site)) return 'Datum oder Website passen nicht zum Inhalt';
    if (e.kind === 'audit' && (e.at !== e.audit.at || siteKey(e.audit.start) !== e.site)) return 'Datum oder Website passen nicht zum Inhalt';
    return e;
  } catch (err) {
    if (err instanceof Invalid) return err.message;
    throw err;
  }
}

/** The name of the export format in the file; anything else is refused. */
export const EXPORT_FORMAT = 'orvix-ranking-verlauf';
export const EXPORT_VERSION = 1;
/** An export of a site holds at most its bounds; more points at a file that is no export. */
const MAX_FILE_ENTRIES = (LIMITS.analysis + LIMITS.audit + LIMITS.fix) * 20;
/** A clock a few hours off is fine; an entry dated further ahead would push out every real one. */
const AHEAD_MAX_MS = 86_400_000;
export const IN_FUTURE = 'Datum liegt in der Zukunft';

export interface ParsedImport {
  entries: HistoryEntry[];
  /** German reasons for the entries left out, one per entry. */
  refused: string[];
}

/** Reads an export file's text; throws a German message when the file as a whole is unusable. */
export function parseExport(textOfFile: string, now = Date.now()): ParsedImport {
  let doc: unknown;
  try {
    doc = JSON.parse(textOfFile);
  } catch {
    throw new Error('Die Datei ist kein Orvix-Ranking-Verlauf (kein gültiges JSON).');
  }
  const d = doc as { format?: unknown; version?: unknown; entries?: unknown } | null;
  if (!d || typeof d !== 'object' || d.format !== EXPORT_FORMAT) throw new Error('Die Datei ist kein Orvix-Ranking-Verlauf.');
  if (d.version !== EXPORT_VERSION) throw new Error('Dieser Verlauf stammt aus einer anderen Version von Orvix Ranking und kann nicht übernommen werden.');
  if (!Array.isArray(d.entries)) throw new Error('Die Datei enthält keine Einträge.');
  if (d.entries.length > MAX_FILE_ENTRIES) throw new Error(`Die Datei enthält mehr als ${MAX_FILE_ENTRIES} Einträge.`);
  const entries: HistoryEntry[] = [];
  const refused: string[] = [];
  d.entries.forEach((raw, i) => {
    const e = validEntry(raw);
    if (typeof e === 'string') refused.push(`Eintrag ${i + 1}: ${e}`);
    else if (e.at > now + AHEAD_MAX_MS) refused.push(`Eintrag ${i + 1}: ${IN_FUTURE}`);
    else entries.push(e);
  });
  return { entries, refused };
}

/** The export file's text for the entries of one site. */
export function exportText(site: string, entries: readonly HistoryEntry[], now: number): string {
  return JSON.stringify({ format: EXPORT_FORMAT, version: EXPORT_VERSION, site, exported: now, entries }, null, 1);
}
