// The competitor comparison of the competition tab: analyses up to five competitor pages at
// once (no busy overlay, the window stays usable), stores them in S.rivals and the site's
// workspace and draws the table of METRICS and the insights.

import { addSpeedChecks, runChecks } from '../engine/checks';
import { analyze } from '../analysis/probe';
import { missingPage, scoreOf } from '../engine/score';
import { clean } from '../engine/text';
import type { AnalysisResult } from '../engine/types';
import { esc } from '../frame/format';
import { ANALYSED } from '../frame/follow';
import { S } from '../frame/state';
import { host, normUrl } from '../frame/url';
import { $, toast } from '../frame/ui';
import { insights } from './insights';
import { display, marks, METRICS } from './metrics';
import { MAX_RIVALS } from './serp';
import { isFailed, type Rival, type RivalError, type SerpState } from './types';
import { updateWorkspace, workspaceOf } from '../workspace/workspace';

const IDLE = 'Vergleichen';
const RUNNING = 'Vergleiche …';

/**
 * The competitor addresses from the field's text: pieces between commas and line feeds,
 * normalised, first of equal addresses kept, the own host dropped, at most five.
 */
export function rivalList(text: string, ownUrl: string): string[] {
  const me = host(ownUrl);
  const out: string[] = [];
  for (const piece of text.split(/[\n,]/)) {
    const u = normUrl(piece);
    if (!u || out.includes(u) || host(u) === me) continue;
    out.push(u);
    if (out.length === MAX_RIVALS) break;
  }
  return out;
}

/**
 * The own page scored for another term from its stored record, as a new result of the same
 * analysis; the page is not fetched again, and the result given is left as it was.
 */
export function rescore(res: AnalysisResult, kw: string): AnalysisResult {
  const d = { ...res.d, kw };
  const next: AnalysisResult = { ...res, kw, d, checks: runChecks(d) };
  if (next.speed) {
    addSpeedChecks(next); // adds the speed checks again and scores
  } else {
    const sc = scoreOf(next.checks);
    next.score = sc.score;
    next.cats = sc.cats;
  }
  return next;
}

let hideProgress: ReturnType<typeof setTimeout> | undefined;

/** Click handler of `cmpBtn`; `redrawAnalysis` draws the analysis view after a re-score (no view imports another). */
export async function compare(redrawAnalysis: () => void = () => {}): Promise<void> {
  const own = S.res;
  if (!own) {
    toast('Erst oben deine Website analysieren.', 3500);
    $('#url')?.focus();
    return;
  }
  // An error page has no score to set beside the others, nor one to keep after a new term.
  const missing = missingPage(own.d);
  if (missing) {
    toast(`${missing} – zum Vergleichen erst oben eine erreichbare Seite analysieren.`, 3500);
    $('#url')?.focus();
    return;
  }
  const field = $('#rivals') as HTMLTextAreaElement | null;
  const list = rivalList(field?.value ?? '', own.url);
  if (!list.length) {
    toast('Bitte mindestens eine Konkurrenz-Seite eintragen.');
    field?.focus();
    return;
  }
  const kw = clean(($('#kw2') as HTMLInputElement | null)?.value) || own.kw;
  // The comparison belongs to the site on screen now; another analysis meanwhile does not take it.
  const site = S.ws?.site ?? null;
  const typed = field?.value ?? '';

  const btn = $('#cmpBtn') as HTMLButtonElement | null;
  const prog = $('#cmpProg');
  const bar = prog?.querySelector('i') ?? null;
  if (btn) {
    btn.disabled = true;
    btn.textContent = RUNNING;
  }
  clearTimeout(hideProgress);
  if (prog) prog.hidden = false;
  if (bar) bar.style.width = '4%';

  if (kw !== own.kw) {
    S.res = rescore(own, kw);
    redrawAnalysis();
    // The other tabs and the history take the re-scored result as they take a new analysis.
    document.dispatchEvent(new CustomEvent(ANALYSED, { detail: S.res }));
  }

  let ended = 0;
  const entries = await Promise.all(
    list.map(async (url): Promise<Rival> => {
      let entry: Rival;
      try {
        // A search result, not the user's choice: never fetched from the user's own network.
        entry = await analyze(url, kw, { chosen: false });
      } catch (err) {
        entry = { url, error: (err as Error)?.message || 'Die Seite ist nicht erreichbar.' } satisfies RivalError;
      }
      ended++;
      if (bar) bar.style.width = Math.round((ended / list.length) * 100) + '%';
      return entry;
    }),
  );
  if (site) {
    const comp = workspaceOf(site).comp;
    updateWorkspace(site, { comp: { kw, list: typed, serp: comp?.serp ?? null, rivals: entries } });
  }
  const still = (S.ws?.site ?? null) === site;
  if (still) S.rivals = entries;

  if (btn) {
    btn.disabled = false;
    btn.textContent = IDLE;
  }
  hideProgress = setTimeout(() => {
    if (prog) prog.hidden = true;
  }, 600);
  if (still) renderCompare();
}

function tableHtml(sites: AnalysisResult[], serp: SerpState | null, failed: RivalError[]): string {
  const head = sites
    .map((s, i) =>
      `<th${i === 0 ? ' class="me"' : ''} title="${esc(s.url)}">${i === 0 ? 'Du · ' : ''}${esc(host(s.url))}</th>`)
    .join('');
  const rows = METRICS.map(m => {
    const values = sites.map(s => m.value(s, serp));
    if (values.every(v => v === null)) return '';
    const mk = marks(m.better, values);
    const cells = values
      .map((v, i) => {
        const cls = [i === 0 ? 'me' : '', mk[i] ?? ''].filter(Boolean).join(' ');
        return `<td${cls ? ` class="${cls}"` : ''}>${esc(display(m, v))}</td>`;
      })
      .join('');
    return `<tr><th scope="row">${esc(m.label)}</th>${cells}</tr>`;
  }).join('');
  const caption = failed.length
    ? '<caption class="muted" style="caption-side:bottom;text-align:left;padding-top:8px">Nicht erreichbar: ' +
      failed.map(f => esc(host(f.url))).join(', ') +
      '</caption>'
    : '';
  return `${caption}<thead><tr><th></th>${head}</tr></thead><tbody>${rows}</tbody>`;
}

/** Fills the comparison table and the insights from S.res, S.rivals and S.serp. */
export function renderCompare(): void {
  const own = S.res;
  if (!own) return;
  const rivals = S.rivals;
  const ok = rivals.filter((r): r is AnalysisResult => !isFailed(r));
  const failed = rivals.filter(isFailed);
  const sites = [own, ...ok];
  const serp = S.serp;

  const empty = $('#kEmpty');
  if (empty) empty.hidden = true;
  for (const id of ['cmpCard', 'insCard']) {
    const card = $('#' + id);
    if (card) card.hidden = false;
  }
  const tbl = $('#cmpTbl');
  if (tbl) tbl.innerHTML = tableHtml(sites, serp, failed);
  const ins = $('#ins');
  if (ins) {
    ins.innerHTML = insights(sites, serp)
      .map(x => `<div><i${x.good ? ' class="g"' : ''}></i><span>${x.text}</span></div>`)
      .join('');
  }
}
