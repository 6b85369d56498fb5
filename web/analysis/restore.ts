// The analysis's part of an opened workspace: after a restart or „Öffnen“ the site's last
// analysis and site audit come back from the store, and nothing of the site before stays.

import type { AnalysisResult } from '../engine/types';
import { S } from '../frame/state';
import { $ } from '../frame/ui';
import { siteKey } from '../history/types';
import { keptAudit, WORKSPACE_OPENED, type WorkspaceOpened } from '../workspace/workspace';
import { renderAnalyse } from './view';

function showEmpty(): void {
  const empty = $('#aEmpty');
  if (empty) empty.hidden = false;
  const grid = $('#aRes');
  if (grid) grid.hidden = true;
  for (const id of ['copyBtn', 'pdfBtn']) {
    const b = $<HTMLButtonElement>('#' + id);
    if (b) b.disabled = true;
  }
}

/** Takes the opened workspace's result when it came without an analysis, then its last site audit. */
export function showWorkspaceResult(site: string, res: AnalysisResult | null): void {
  if (res) {
    S.res = res;
    S.filter = 'todo';
  } else if (S.res && siteKey(S.res.url) !== site) {
    S.res = null;
  }
  if (S.res) renderAnalyse();
  else showEmpty();
  if (S.site?.audit && siteKey(S.site.audit.start) === site) return;
  if (S.site) S.site.audit = null;
  void keptAudit(site).then(audit => {
    // Another workspace or a new audit may have come meanwhile.
    if (!audit || S.ws?.site !== site || (S.site?.audit && S.site.audit.at >= audit.at)) return;
    S.site ??= { audit: null, run: null, sort: 'url', asc: true, q: '' };
    S.site.audit = audit;
    if (S.res) renderAnalyse();
  });
}

/** Listens for opened workspaces; registered before the other tabs, which may read the result. */
export function initRestore(): void {
  document.addEventListener(WORKSPACE_OPENED, e => {
    const { ws, res } = (e as CustomEvent<WorkspaceOpened>).detail;
    showWorkspaceResult(ws.site, res);
  });
}
