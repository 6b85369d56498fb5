// The competition tab's controls: the position search and the comparison.

import { ANALYSED, followField } from '../frame/follow';
import { $ } from '../frame/ui';
import type { AnalysisResult } from '../engine/types';
import { compare } from './compare';
import { findRivals } from './position';

/** Wires both buttons once at page load; `redrawAnalysis` draws the analysis view after a re-score. */
export function initCompetition(redrawAnalysis: () => void): void {
  $('#serpBtn')?.addEventListener('click', () => { void findRivals(); });
  $('#cmpBtn')?.addEventListener('click', () => { void compare(redrawAnalysis); });
  // The search term follows the newest analysis unless the user typed one here.
  document.addEventListener(ANALYSED, e => followField('kw2', (e as CustomEvent<AnalysisResult>).detail?.kw ?? ''));
}
