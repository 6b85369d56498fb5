// The page's single state record, shared by every view; it lives as long as the page.
// The frame owns the record, not the shapes in it: each feature declares the type of its
// fields by augmenting AppState in its own state.ts (analysis, its site audit, competition, autofix).

import { store } from './store';

export { VERSION } from './version';

export type Tab = 'analyse' | 'konkurrenz' | 'fix' | 'settings';
export const TABS: readonly Tab[] = ['analyse', 'konkurrenz', 'fix', 'settings'];

/** The frame's own fields; `res`, `rivals`, `serp`, `fx`, `lastCommit`, `site` and `hist` are added by the features. */
export interface AppState {
  filter: string;
  tab: Tab;
}

/** Builds a fresh record; `lastCommit` is the one field that survives a restart. */
export function newState(): AppState {
  return {
    res: null,
    filter: 'todo',
    rivals: [],
    serp: null,
    tab: 'analyse',
    fx: null,
    // Whatever the store holds is the feature's to check where it reads it.
    lastCommit: store.get<AppState['lastCommit']>('lastCommit', null),
    site: null,
    hist: null,
  };
}

export const S: AppState = newState();
