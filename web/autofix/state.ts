// Auto-Fix's fields in the page state: the fix plan of the last scan and the last fixes commit.

import type { FixPlan } from './plan';

/** The last fixes commit, kept in the store under "lastCommit" so it can be undone after a restart. */
export interface CommitRecord {
  repo: string;
  branch: string;
  /** The commit the branch pointed to before the fixes (the plan's `head`). */
  before: string;
  after: string;
  at: number;
  url: string;
}

declare module '../frame/state' {
  interface AppState {
    /** The plan of the last completed scan; in memory only. */
    fx: FixPlan | null;
    lastCommit: CommitRecord | null;
  }
}
