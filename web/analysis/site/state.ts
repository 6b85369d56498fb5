// The site audit's field in the page state: the last audit, the crawl under way and how the
// table is sorted and filtered. It lives in memory only, like the comparison.

import type { SiteAudit } from './types';

export type SortKey = 'url' | 'score' | 'title' | 'status' | 'worst';

export interface SiteState {
  audit: SiteAudit | null;
  /** The crawl under way; null when none runs. */
  run: { host: string; ctl: AbortController; done: number; total: number; running: number } | null;
  sort: SortKey;
  asc: boolean;
  q: string;
}

declare module '../../frame/state' {
  interface AppState {
    /** Null until the first site audit starts. */
    site: SiteState | null;
  }
}
