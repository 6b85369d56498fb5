// The page's single state record, shared by every view; it lives as long as the page.

import type { AnalysisResult } from '../analysis/types';
import { store } from './store';

export const VERSION = '1.0.0';

export type Tab = 'analyse' | 'konkurrenz' | 'fix' | 'settings';
export const TABS: readonly Tab[] = ['analyse', 'konkurrenz', 'fix', 'settings'];

/** A competitor that could not be analysed. */
export interface RivalError {
  url: string;
  error: string;
}

export interface AppState {
  res: AnalysisResult | null;
  filter: string;
  rivals: Array<AnalysisResult | RivalError>;
  // The shapes of the position search, the fix plan and the commit record belong to the
  // competition and Auto-Fix modules; the frame only keeps them.
  serp: any;
  tab: Tab;
  fx: any;
  lastCommit: any;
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
    lastCommit: store.get<unknown>('lastCommit', null),
    site: null,
  };
}

export const S: AppState = newState();
