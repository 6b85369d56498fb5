// The competition tab's controls: the position search and the comparison.

import { $ } from '../frame/ui';
import { compare } from './compare';
import { findRivals } from './position';

/** Wires both buttons once at page load; `redrawAnalysis` draws the analysis view after a re-score. */
export function initCompetition(redrawAnalysis: () => void): void {
  $('#serpBtn')?.addEventListener('click', () => { void findRivals(); });
  $('#cmpBtn')?.addEventListener('click', () => { void compare(redrawAnalysis); });
}
