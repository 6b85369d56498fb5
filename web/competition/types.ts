// The comparison's entries; the record shapes themselves are declared with the page state.

import type { AnalysisResult } from '../engine/types';
import type { RivalError } from './state';

export type { RivalError, SerpEntry, SerpState } from './state';

/** One entry of `S.rivals`, in the order of the address list. */
export type Rival = AnalysisResult | RivalError;

export function isFailed(r: Rival): r is RivalError {
  return typeof (r as RivalError).error === 'string' && !('d' in r);
}
