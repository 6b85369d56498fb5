// Auto-Fix's fields in the page state: the fix plan of the last scan and the last fixes commit.

import type { CommitRecord } from './commit';
import type { FixPlan } from '../engine/autofix/plan';

declare module '../frame/state' {
  interface AppState {
    /** The plan of the last completed scan; in memory only. */
    fx: FixPlan | null;
    /** Kept in the store under "lastCommit" so it can be undone after a restart; read through asCommitRecord. */
    lastCommit: CommitRecord | null;
  }
}
