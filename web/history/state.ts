// The history's field in the page state: the entries of the site on show, kept in memory so
// drawing the card never waits for the database, and the past entry opened for reading.

import type { EntryKind, HistoryEntry } from './types';

export interface HistoryState {
  /** The site whose entries are loaded; null before the first analysis. */
  site: string | null;
  entries: HistoryEntry[];
  /** The entry shown read-only in the card. */
  open: { kind: EntryKind; at: number } | null;
  /** Whether the list shows every entry, not only the newest. */
  all: boolean;
  /** A German note for this run (store set aside, not available). */
  note: string;
}

declare module '../frame/state' {
  interface AppState {
    hist: HistoryState | null;
  }
}
