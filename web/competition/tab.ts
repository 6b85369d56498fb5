// The competition tab's controls: the position search and the comparison, and the site's
// competition shown again when its workspace is opened.

import { ANALYSED, followField } from '../frame/follow';
import { S } from '../frame/state';
import { $ } from '../frame/ui';
import type { AnalysisResult } from '../engine/types';
import { WORKSPACE_OPENED, type WorkspaceOpened } from '../workspace/workspace';
import { compare, renderCompare } from './compare';
import { findRivals, renderPos } from './position';

function setField(id: string, value: string): void {
  const f = $<HTMLInputElement | HTMLTextAreaElement>('#' + id);
  if (f) f.value = value;
}

/** Shows the opened site's term, competitors, position and comparison – or nothing of them. */
export function showCompetition(ws: WorkspaceOpened['ws']): void {
  const c = ws.comp;
  S.serp = c?.serp ?? null;
  S.rivals = c?.rivals ?? [];
  setField('kw2', c?.kw ?? '');
  setField('rivals', c?.list ?? '');
  const pos = $('#posCard');
  if (S.serp) renderPos();
  else if (pos) {
    pos.hidden = true;
    pos.innerHTML = '';
  }
  if (S.rivals.length && S.res) return renderCompare();
  for (const id of ['cmpCard', 'insCard']) {
    const card = $('#' + id);
    if (card) card.hidden = true;
  }
  const tbl = $('#cmpTbl');
  if (tbl) tbl.innerHTML = '';
  const ins = $('#ins');
  if (ins) ins.innerHTML = '';
  const empty = $('#kEmpty');
  if (empty) empty.hidden = false;
}

/** Wires both buttons once at page load; `redrawAnalysis` draws the analysis view after a re-score. */
export function initCompetition(redrawAnalysis: () => void): void {
  $('#serpBtn')?.addEventListener('click', () => { void findRivals(); });
  $('#cmpBtn')?.addEventListener('click', () => { void compare(redrawAnalysis); });
  document.addEventListener(WORKSPACE_OPENED, e => showCompetition((e as CustomEvent<WorkspaceOpened>).detail.ws));
  // The search term follows the newest analysis unless the user typed one here.
  document.addEventListener(ANALYSED, e => followField('kw2', (e as CustomEvent<AnalysisResult>).detail?.kw ?? ''));
}
