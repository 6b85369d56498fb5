// The application page's entry: frame wiring, decorations, the views' own wiring, start-up.

import { logoTurn, orvixMagic } from './frame/magic';
import { $ } from './frame/ui';
import { start, wire } from './frame/wiring';
import { initAnalyse, renderAnalyse } from './analysis/view';
import { initSite } from './analysis/site/card';
import { initCompetition } from './competition/tab';
import { initFix } from './autofix/view';
import { initReport } from './report/report';
import { initHistory } from './history/card';
import { initAgency } from './report/agency';
import { initRestore } from './analysis/restore';
import { initWorkspace, restoreWorkspace } from './workspace/workspace';
import { initCustomers } from './workspace/customers';

/**
 * Each view module wires its own controls once; later views add their `init` here. The workspace
 * comes first and the analysis's part of it next: the others read the site and result they set.
 */
const VIEWS: Array<() => void> = [initWorkspace, initAnalyse, initRestore, initSite, () => initCompetition(renderAnalyse), initFix, initReport, initAgency, initHistory, initCustomers];

const PRIMARY_BUTTONS = ['goBtn', 'serpBtn', 'cmpBtn', 'ghScan', 'dlgYes'];

function boot(): void {
  void wire();
  for (const id of PRIMARY_BUTTONS) orvixMagic($('#' + id));
  logoTurn();
  for (const init of VIEWS) init();
  start();
  void restoreWorkspace();
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', boot, { once: true });
else boot();
