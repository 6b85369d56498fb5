// The mobile speed test: one PageSpeed Insights run for the current result, its four checks
// in the category "speed", and the speed card of the analysis view.

import { esc, nf } from '../frame/format';
import { net, jparse } from '../frame/net';
import { S } from '../frame/state';
import { store } from '../frame/store';
import { $, toast } from '../frame/ui';
import { orvixMagic } from '../frame/magic';
import { scoreOf } from './score';
import { renderAnalyse, ringSvg } from './view';
import type { AnalysisResult, Check, SpeedResult } from './types';

/** The runPagespeed endpoint; tests point `base` at a local stand-in. */
export const PSI = { base: 'https://www.googleapis.com/pagespeedonline/v5/runPagespeed' };

const OVERLOAD = 'Google ist gerade ausgelastet. In ein paar Minuten nochmal (oder kostenlosen Key in den Einstellungen eintragen).';
const FAILED = 'Tempo-Test fehlgeschlagen.';
const IDLE = 'Tempo testen';
const RUNNING = 'Google testet … (bis 40 s)';

/** A value rounded to its places (halves up) with a decimal comma and no grouping. */
function dec(x: number, places: number): string {
  const f = 10 ** places;
  return (Math.round(x * f) / f).toFixed(places).replace('.', ',');
}

function isObj(v: unknown): v is Record<string, any> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/** numericValue of one audit, scaled; null when the audit (or a usable number) is missing. */
function audit(audits: unknown, name: string, scale = 1): number | null {
  if (!isObj(audits) || !isObj(audits[name])) return null;
  const v = audits[name].numericValue;
  return typeof v === 'number' && Number.isFinite(v) ? v / scale : null;
}

/** Runs one mobile test of the address; fails with a German message. */
export async function speedTest(url: string): Promise<SpeedResult> {
  const q = new URLSearchParams();
  q.append('url', url);
  q.append('strategy', 'mobile');
  q.append('category', 'performance');
  q.append('locale', 'de');
  const key = store.get('psiKey', '');
  if (typeof key === 'string' && key !== '') q.append('key', key);

  const r = await net(PSI.base + '?' + q.toString(), { direct: true });
  const reply = r && r.ok ? jparse(r.body ?? '') : null;
  if (!isObj(reply) || !isObj(reply.lighthouseResult)) {
    const err = isObj(reply) && isObj(reply.error) ? reply.error : null;
    if (err && Number(err.code) === 429) throw new Error(OVERLOAD);
    // A hostile or empty error object still needs a readable message.
    if (err && typeof err.message === 'string' && err.message.trim() !== '') throw new Error(err.message);
    if (r && r.error) throw new Error(r.error);
    throw new Error(FAILED);
  }

  const lh = reply.lighthouseResult;
  const perfCat = isObj(lh.categories) && isObj(lh.categories.performance) ? lh.categories.performance : null;
  const score = perfCat && typeof perfCat.score === 'number' && Number.isFinite(perfCat.score) ? perfCat.score : 0;
  return {
    perf: Math.round(score * 100),
    lcp: audit(lh.audits, 'largest-contentful-paint', 1000),
    cls: audit(lh.audits, 'cumulative-layout-shift'),
    tbt: audit(lh.audits, 'total-blocking-time'),
    fcp: audit(lh.audits, 'first-contentful-paint', 1000),
  };
}

type Rate = Check['status'];
const band = (ok: boolean, warn: boolean): Rate => (ok ? 'ok' : warn ? 'warn' : 'bad');

/** Replaces the speed checks of a result by those of its `speed` and scores it again. */
export function addSpeedChecks(res: AnalysisResult): void {
  res.checks = res.checks.filter(c => c.cat !== 'speed');
  const sp = res.speed;
  if (sp) {
    res.checks.push({
      cat: 'speed', id: 'perf', w: 8, status: band(sp.perf >= 90, sp.perf >= 50),
      title: 'Tempo-Punktzahl (Handy)', found: `${sp.perf} von 100`,
      fix: 'Bilder verkleinern (WebP), Videos nicht automatisch laden, unnötige Skripte entfernen.',
      gain: 'Google nutzt das Tempo direkt für das Ranking (Core Web Vitals).',
    });
    if (sp.lcp !== null) res.checks.push({
      cat: 'speed', id: 'lcp', w: 4, status: band(sp.lcp <= 2.5, sp.lcp <= 4),
      title: 'Hauptinhalt sichtbar nach', found: `${dec(sp.lcp, 1)} s`,
      fix: 'Das größte Bild oben (Hero) verkleinern und zuerst laden.',
      gain: 'Unter 2,5 Sekunden gilt bei Google als gut.',
    });
    if (sp.cls !== null) res.checks.push({
      cat: 'speed', id: 'cls', w: 3, status: band(sp.cls <= 0.1, sp.cls <= 0.25),
      title: 'Springt das Layout?', found: dec(sp.cls, 2),
      fix: 'Bildern und Videos feste Größen (width/height) geben.',
      gain: 'Nichts verrutscht beim Laden – angenehmer für Besucher.',
    });
    if (sp.tbt !== null) res.checks.push({
      cat: 'speed', id: 'tbt', w: 3, status: band(sp.tbt <= 200, sp.tbt <= 600),
      title: 'Reagiert sofort?', found: `${nf(Math.round(sp.tbt))} ms blockiert`,
      fix: 'Weniger JavaScript, Tracking und Widgets laden.',
      gain: 'Die Seite reagiert schneller auf Tippen und Klicken.',
    });
  }
  const sc = scoreOf(res.checks);
  res.score = sc.score;
  res.cats = sc.cats;
}

function speedVerdict(perf: number): string {
  if (perf >= 90) return 'Schnell.';
  if (perf >= 50) return 'Mittelmäßig – da geht mehr.';
  return 'Langsam – kostet Rankings und Besucher.';
}

/** The card `speedCard`: the start button, or the result of the last test. */
export function renderSpeed(): void {
  const card = $('#speedCard');
  if (!card) return;
  const sp = S.res?.speed ?? null;
  if (!sp) {
    card.innerHTML =
      '<h3>Tempo am Handy</h3>' +
      '<div class="muted" style="margin-bottom:10px">Echter Ladetest über Google (dauert ca. 20–40 Sekunden, kostenlos).</div>' +
      `<span class="magic full"><button class="mbtn" id="speedBtn" type="button">${IDLE}</button></span>`;
    const btn = $('#speedBtn', card) as HTMLButtonElement | null;
    if (btn) {
      // A view rendered again while its test runs (a filter click) keeps the running button.
      if (running === S.res) showRunning(btn, true);
      orvixMagic(btn);
      btn.addEventListener('click', () => { void runSpeed(); });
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
      cell(orDash(sp.lcp, n => `${dec(n, 1)} s`), 'Hauptinhalt sichtbar') +
      cell(orDash(sp.cls, n => dec(n, 2)), 'Layout-Sprünge') +
      cell(orDash(sp.fcp, n => `${dec(n, 1)} s`), 'Erster Inhalt') +
      cell(orDash(sp.tbt, n => `${nf(Math.round(n))} ms`), 'Blockiert') +
    '</div>';
}

// The result whose test is under way; the button shows it, and renderSpeed draws it again.
let running: AnalysisResult | null = null;

function showRunning(btn: HTMLButtonElement | null, on: boolean): void {
  if (!btn) return;
  btn.disabled = on;
  btn.textContent = on ? RUNNING : IDLE;
}

/** Click handler of `speedBtn`; one test at a time per result. */
export async function runSpeed(): Promise<void> {
  const res = S.res;
  if (!res || running === res) return;
  running = res;
  showRunning($('#speedBtn') as HTMLButtonElement | null, true);
  try {
    // The test belongs to the result it was started for, even if a new analysis replaced it.
    res.speed = await speedTest(res.url);
  } catch (e) {
    if (S.res === res) showRunning($('#speedBtn') as HTMLButtonElement | null, false);
    toast((e as Error)?.message || FAILED, 5000);
    return;
  } finally {
    if (running === res) running = null;
  }
  if (S.res) addSpeedChecks(S.res);
  renderAnalyse();
  toast('Tempo-Test fertig.');
}
