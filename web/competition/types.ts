// The records of the competition tab: the last Google position search and the compared sites.

import type { AnalysisResult } from '../analysis/types';

/** One organic Google result. */
export interface SerpEntry {
  pos: number;
  title: string;
  link: string;
  /** `host` of `link`: no leading "www.". */
  host: string;
}

/** The last successful position search, kept in `S.serp`. */
export interface SerpState {
  kw: string;
  list: SerpEntry[];
  /** Own position, null when the own site is not among the results. */
  mine: number | null;
  /** The own host the search compared against; may be empty. */
  me: string;
}

/** A competitor that could not be analysed. */
export interface RivalError {
  url: string;
  error: string;
}

/** One entry of `S.rivals`, in the order of the address list. */
export type Rival = AnalysisResult | RivalError;

export function isFailed(r: Rival): r is RivalError {
  return typeof (r as RivalError).error === 'string' && !('d' in r);
}
