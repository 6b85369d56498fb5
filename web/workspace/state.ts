// The workspace's field in the page state: the customer on screen. Every tab shows this site's
// data or nothing; each feature takes its part when a workspace is opened.

import type { Workspace } from './types';

declare module '../frame/state' {
  interface AppState {
    /** The workspace on screen; null before the first analysis or restored workspace. */
    ws: Workspace | null;
  }
}
