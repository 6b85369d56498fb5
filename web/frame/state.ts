// The page's single state record, shared by every view; it lives as long as the page.
// The frame owns the record, not the shapes in it: each feature declares the type of its
// fields by augmenting AppState in its own state.ts (analysis, its site audit, competition, autofix).

export { VERSION } from './version';

export type Tab = 'analyse' | 'konkurrenz' | 'fix' | 'kunden' | 'settings';
export const TABS: readonly Tab[] = ['analyse', 'konkurrenz', 'fix', 'kunden', 'settings'];

/** The frame's own fields; `res`, `rivals`, `serp`, `fx`, `lastCommit`, `site`, `hist` and `ws` are added by the features. */
export interface AppState {
  filter: string;
  tab: Tab;
}

/** Builds a fresh record; what survives a restart comes back with the workspace opened then. */
export function newState(): AppState {
  return {
    res: null,
    filter: 'todo',
    rivals: [],
    serp: null,
    tab: 'analyse',
    fx: null,
    lastCommit: null,
    site: null,
    hist: null,
    ws: null,
  };
}

export const S: AppState = newState();
