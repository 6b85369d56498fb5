// The competition's fields in the page state: the last position search and the competitor results.

import type { AnalysisResult } from '../engine/types';

/** One organic result of the position search. */
export interface SerpEntry {
  pos: number;
  title: string;
  link: string;
  /** `host` of `link`: without a leading "www.". */
  host: string;
}

/** The last position search. */
export interface SerpState {
  kw: string;
  list: SerpEntry[];
  /** Position of the own site, null when it is not among the results. */
  mine: number | null;
  /** The own host the search compared against; may be empty. */
  me: string;
}

/** A competitor that could not be analysed. */
export interface RivalError {
  url: string;
  error: string;
}

declare module '../frame/state' {
  interface AppState {
    /** Null until the first successful search; never cleared. */
    serp: SerpState | null;
    rivals: Array<AnalysisResult | RivalError>;
  }
}
