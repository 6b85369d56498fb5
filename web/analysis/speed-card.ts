// The speed card of the analysis view: the start button, or the result of the last test.
// The card does not draw the rest of the view; whoever draws it hands in how (no view imports another).

import { ANALYSED } from '../frame/follow';
import { esc, measureDe, nf } from '../frame/format';
import { S } from '../frame/state';
import { $, toast } from '../frame/ui';
import { orvixMagic } from '../frame/magic';
import { addSpeedChecks } from '../engine/checks';
import { ringSvg } from './markup';
import { SPEED_FAILED, speedTest } from './pagespeed';
import { sameAnalysis, type AnalysisResult } from '../engine/types';

const IDLE = 'Tempo testen';
const AGAIN = 'Nochmal';
const RUNNING = 'Google testet … (bis 40 s)';

function speedVerdict(perf: number): string {
  if (perf >= 90) return 'Schnell.';
  if (perf >= 50) return 'Mittelmäßig – da geht mehr.';
  return 'Langsam – kostet Rankings und Besucher.';
}

/** The card `speedCard`: the start button, or the result of the last test; `redraw` draws the view after a test. */
export function renderSpeed(redraw: () => void = renderSpeed): void {
  const card = $('#speedCard');
  if (!card) return;
  const sp = S.res?.speed ?? null;
  if (!sp) {
    // A failed test stays in its card with its reason until the next try or the next analysis.
    const why = failed && sameAnalysis(failed.res, S.res) && !sameAnalysis(running, S.res) ? failed.why : null;
    card.innerHTML =
      '<h3>Tempo am Handy</h3>' +
      '<div class="muted" style="margin-bottom:10px">Echter Ladetest über Google (dauert ca. 20–40 Sekunden, kostenlos).</div>' +
      (why === null ? ''
        : `<div id="speedErr" class="err-box" role="alert" style="margin-bottom:10px"><b>${esc(SPEED_FAILED)}</b>` +
          `${why === SPEED_FAILED ? '' : ' ' + esc(why)}</div>`) +
      `<span class="magic full"><button class="mbtn" id="speedBtn" type="button">${why === null ? IDLE : AGAIN}</button></span>`;
    const btn = $('#speedBtn', card) as HTMLButtonElement | null;
    if (btn) {
      // A view rendered again while its test runs (a filter click) keeps the running button.
      if (sameAnalysis(running, S.res)) showRunning(btn, true);
      orvixMagic(btn);
      btn.addEventListener('click', () => { void runSpeed(redraw); });
    }
    return;
  }
  const cell = (v: string, label: string) => `<div><b>${esc(v)}</b><small>${label}</small></div>`;
  const orDash = (v: number | null, f: (n: number) => string) => (v === null ? '–' : f(v));
  card.innerHTML =
    '<h3>Tempo am Handy <span class="sp muted">Google PageSpeed</span></h3>' +
    '<div class="score">' +
      `<div class="ring" style="width:64px;height:64px">${ringSvg(sp.perf)}` +
        `<div class="n"><b style="font-size:19px">${esc(sp.perf)}</b></div></div>` +
      `<div class="muted">${speedVerdict(sp.perf)}</div>` +
    '</div>' +
    '<div class="speed">' +
      cell(orDash(sp.lcp, n => `${measureDe(n, 1)} s`), 'Hauptinhalt sichtbar') +
      cell(orDash(sp.cls, n => measureDe(n, 2)), 'Layout-Sprünge') +
      cell(orDash(sp.fcp, n => `${measureDe(n, 1)} s`), 'Erster Inhalt') +
      cell(orDash(sp.tbt, n => `${nf(Math.round(n))} ms`), 'Blockiert') +
    '</div>';
}

// The result whose test is under way; the button shows it, and renderSpeed draws it again. Both
// are matched by analysis, not by object: a re-score for another term makes a new result of it.
let running: AnalysisResult | null = null;
// The last test that failed, with its reason, for the result it was run for.
let failed: { res: AnalysisResult; why: string } | null = null;

function showRunning(btn: HTMLButtonElement | null, on: boolean): void {
  if (!btn) return;
  btn.disabled = on;
  btn.textContent = on ? RUNNING : IDLE;
}

/** Click handler of `speedBtn`; one test at a time per result. */
export async function runSpeed(redraw: () => void = renderSpeed): Promise<void> {
  const res = S.res;
  if (!res || sameAnalysis(running, res)) return;
  running = res;
  if (sameAnalysis(failed?.res, res)) {
    failed = null;
    renderSpeed(redraw);
  }
  showRunning($('#speedBtn') as HTMLButtonElement | null, true);
  try {
    // The test belongs to the result it was started for, even if a new analysis replaced it.
    res.speed = await speedTest(res.url);
  } catch (e) {
    const why = (e as Error)?.message || SPEED_FAILED;
    failed = { res, why };
    if (running === res) running = null;
    if (sameAnalysis(S.res, res)) {
      const lost = !document.activeElement || document.activeElement === document.body;
      renderSpeed(redraw);
      // The running button was disabled and dropped the focus: „Nochmal“ takes it back.
      if (lost) ($('#speedBtn') as HTMLButtonElement | null)?.focus();
    }
    toast(why, 5000);
    return;
  } finally {
    if (running === res) running = null;
  }
  // A re-score for another term may have replaced the result meanwhile: the figures are its too.
  const now = S.res;
  if (now && now !== res && sameAnalysis(now, res)) now.speed = res.speed;
  if (now) addSpeedChecks(now);
  redraw();
  // The analysis is finished once more, now with its speed figures.
  if (sameAnalysis(now, res)) document.dispatchEvent(new CustomEvent(ANALYSED, { detail: now }));
  toast('Tempo-Test fertig.');
}
