// The answers an analysis of the user's own choice already has (its page, its sitemap), for the
// site audit of the same result to use instead of asking the site again. Held as long as the result.

import type { FetchResult } from '../frame/fetch-result';
import type { AnalysisResult } from '../engine/types';

const ANSWERS = new WeakMap<AnalysisResult, Map<string, FetchResult>>();

export function keepAnswers(res: AnalysisResult, answers: Map<string, FetchResult>): void {
  ANSWERS.set(res, answers);
}

/** The answers the analysis `res` fetched, by address; handed out once, so a new audit asks afresh. */
export function takeAnswers(res: AnalysisResult): Map<string, FetchResult> | undefined {
  const kept = ANSWERS.get(res);
  ANSWERS.delete(res);
  return kept;
}
