// The analysis's field in the page state: the current result.

import type { AnalysisResult } from '../engine/types';

declare module '../frame/state' {
  interface AppState {
    /** The current analysis; replaced whole by each successful one. */
    res: AnalysisResult | null;
  }
}
