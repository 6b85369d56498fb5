// The site audit's field in the page state: the last audit, the crawl under way and how the
// table is sorted and filtered. It lives in memory only, like the comparison.

import { siteOf } from '../../engine/site/links';
import type { SiteAudit } from '../../engine/site/types';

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

/** The audit when it belongs to the site of the given address; an analysis of another site hides it. */
export function auditFor(site: SiteState | null | undefined, url: string | null | undefined): SiteAudit | null {
  const a = site?.audit ?? null;
  return a && url && siteOf(url) === a.host ? a : null;
}
