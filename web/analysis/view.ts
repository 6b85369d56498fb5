// The analysis view (tab "analyse"): starts an analysis from the address bar and renders the
// current result from AppState – score card, Google preview, speed card, steps and checks.

import { esc } from '../frame/format';
import { ANALYSED } from '../frame/follow';
import { host, normUrl, tryUrl } from '../frame/url';
import { S } from '../frame/state';
import { store } from '../frame/store';
import { $, busy, copyText, setTab, toast } from '../frame/ui';
import { analyze } from './probe';
import { forgetPlaced, placedFrom } from './placed';
import { CATS } from '../engine/checks';
import { chkHtml, ringSvg } from './markup';
import { missingPage, todoText, todos, verdict } from '../engine/score';
import { auditSite, renderSite } from './site/card';
import { auditFor } from './site/state';
import { renderSpeed } from './speed-card';
import type { AnalysisResult, Check } from '../engine/types';

/** Example address in the refusal of an unusable input. */
export const EXAMPLE_URL = 'malerbetrieb-schneider.de';

type Filter = 'todo' | 'bad' | 'ok' | 'all';
const FILTERS: { f: Filter; label: string }[] = [
  { f: 'todo', label: 'Zu tun' },
  { f: 'bad', label: 'Kritisch' },
  { f: 'ok', label: 'Gut' },
  { f: 'all', label: 'Alle' },
];

/** Google's favicon service for the preview. */
export const FAVICONS = 'https://www.google.com/s2/favicons';

/** Whether a check is listed under a filter; info checks appear only under "all". */
export function shown(c: Check, f: string): boolean {
  if (f === 'all') return true;
  if (f === 'todo') return c.status === 'bad' || c.status === 'warn';
  return c.status === f;
}

const DATE_TIME = new Intl.DateTimeFormat('de-DE', { dateStyle: 'medium', timeStyle: 'short' });

function scoreCardHtml(res: AnalysisResult, n: { ok: number; warn: number; bad: number }): string {
  const kw = res.kw ? ` · „${esc(res.kw)}“` : '';
  const cats = CATS
    .filter(c => typeof res.cats?.[c.key] === 'number')
    .map(c => {
      const v = res.cats[c.key] as number;
      return `<div class="cat"><span>${esc(c.label)}</span><span class="bar2"><i style="width:${v}%"></i></span><span>${v}</span></div>`;
    })
    .join('');
  return (
    '<div class="score">' +
      `<div class="ring">${ringSvg(res.score)}<div class="n"><span><b>${esc(res.score)}</b><small>von 100</small></span></div></div>` +
      '<div>' +
        `<div class="dom">${esc(host(res.url))}</div>` +
        `<div class="when">${esc(DATE_TIME.format(new Date(res.at)))}${kw}</div>` +
        `<div class="verdict">${esc(verdict(res.score))}</div>` +
      '</div>' +
    '</div>' +
    `<div class="cats" style="margin-top:14px">${cats}</div>` +
    '<div class="cnt">' +
      `<div><b style="color:var(--red)">${n.bad}</b><small>Kritisch</small></div>` +
      `<div><b style="color:var(--gold)">${n.warn}</b><small>Verbessern</small></div>` +
      `<div><b style="color:var(--green)">${n.ok}</b><small>Gut</small></div>` +
    '</div>' +
    // The whole site is one step from the score, not only below every check.
    '<div class="row" style="margin-top:12px"><button id="siteGoTop" class="sbtn pl" type="button">Alle Seiten prüfen</button></div>'
  );
}

/** Instead of a score: what the address answered. The check list below stays for those who look. */
function missingCardHtml(res: AnalysisResult, why: string): string {
  const kw = res.kw ? ` · „${esc(res.kw)}“` : '';
  return (
    '<div class="score"><div>' +
      `<div class="dom">${esc(host(res.url))}</div>` +
      `<div class="when">${esc(DATE_TIME.format(new Date(res.at)))}${kw}</div>` +
      `<div class="verdict missing" style="color:var(--red)"><b>${esc(why)}</b></div>` +
    '</div></div>' +
    '<p class="muted" style="margin-top:12px">Punkte und Schritte gibt es nur für eine Seite, die mit Code 200 antwortet. Bitte die Adresse prüfen – die einzelnen Prüfpunkte stehen trotzdem unten.</p>'
  );
}

/** Cuts a text longer than `max` to `keep` characters and " …". */
function cut(t: string, max: number, keep: number): string {
  return t.length <= max ? t : t.slice(0, keep) + ' …';
}

function serpHtml(res: AnalysisResult): string {
  const u = tryUrl(res.url);
  const origin = u ? u.origin : res.url;
  const segs = u ? u.pathname.split('/').filter(s => s !== '') : [];
  const path = segs.length ? ' › ' + segs.map(esc).join(' › ') : '';
  const fav = u
    ? `<img src="${esc(`${FAVICONS}?domain=${encodeURIComponent(u.hostname)}&sz=32`)}" alt="">`
    : '';
  const title = res.d?.title;
  const desc = res.d?.desc;
  return (
    '<div class="serp">' +
      `<div class="u site"><i class="fav">${fav}</i><div>${esc(host(res.url))}<small>${esc(origin)}${path}</small></div></div>` +
      `<div class="t">${title ? esc(cut(title, 62, 60)) : '<span class="miss">Kein Titel – Google erfindet einen</span>'}</div>` +
      `<div class="d">${desc ? esc(cut(desc, 158, 155)) : '<span class="miss">Keine Beschreibung – Google nimmt irgendeinen Text von der Seite.</span>'}</div>` +
    '</div>'
  );
}

// The step list is an ordered list in the page, so each row is a list item.
function todoHtml(res: AnalysisResult, missing: string | null): string {
  if (missing) {
    return `<li><span><b>Keine Schritte</b> – ${esc(missing)}<small>Erst wenn die Seite mit Code 200 antwortet, lohnt es sich, sie zu verbessern.</small></span></li>`;
  }
  const list = todos(res);
  if (!list.length) {
    return '<li><span><b>Alles im grünen Bereich.</b><small>Jetzt mit neuen Inhalten und der Konkurrenz-Analyse weitermachen.</small></span></li>';
  }
  return list
    .map(c => `<li><span><b>${esc(c.title)}</b> – ${esc(c.fix)}<small>Bringt: ${esc(c.gain)}</small></span></li>`)
    .join('');
}

function chipsHtml(res: AnalysisResult, n: { ok: number; warn: number; bad: number }): string {
  const count: Record<Filter, number> = { todo: n.bad + n.warn, bad: n.bad, ok: n.ok, all: res.checks.length };
  return FILTERS.map(({ f, label }) =>
    `<button class="chip${S.filter === f ? ' on' : ''}" type="button" data-f="${f}">${label}<em>${count[f]}</em></button>`,
  ).join('');
}

function checksHtml(res: AnalysisResult): string {
  const groups = CATS
    .map(c => {
      const list = res.checks.filter(k => k.cat === c.key && shown(k, S.filter));
      return list.length ? `<div class="group"><h4>${esc(c.label)}</h4>${list.map(chkHtml).join('')}</div>` : '';
    })
    .join('');
  return groups || '<div class="muted" style="padding:16px">Nichts in dieser Ansicht.</div>';
}

function fill(id: string, html: string): void {
  const el = $('#' + id);
  if (el) el.innerHTML = html;
}

/** Renders the whole view from AppState; nothing happens before the first result. */
export function renderAnalyse(): void {
  const res = S.res;
  if (!res) return;
  const empty = $('#aEmpty');
  if (empty) empty.hidden = true;
  const grid = $('#aRes');
  if (grid) grid.hidden = false;
  // An address that answered with an error page has no score, steps, preview, speed or report.
  const missing = missingPage(res.d);
  for (const id of ['copyBtn', 'pdfBtn']) {
    const b = $('#' + id) as HTMLButtonElement | null;
    if (b) b.disabled = missing !== null;
  }
  const copy2 = $('#copyBtn2');
  if (copy2) copy2.hidden = missing !== null;
  const preview = $('#serpPrev')?.closest('section');
  if (preview) preview.hidden = missing !== null;
  const speed = $('#speedCard');
  if (speed) speed.hidden = missing !== null;

  const n = { ok: 0, warn: 0, bad: 0 };
  for (const c of res.checks) if (c.status === 'ok' || c.status === 'warn' || c.status === 'bad') n[c.status]++;

  fill('scoreCard', missing ? missingCardHtml(res, missing) : scoreCardHtml(res, n));
  fill('serpPrev', serpHtml(res));
  // A favicon that cannot be loaded leaves only its empty circle.
  for (const img of Array.from($('#serpPrev')?.querySelectorAll('img') ?? [])) {
    img.addEventListener('error', () => img.remove(), { once: true });
  }
  if (!missing) renderSpeed(renderAnalyse);
  fill('todo', todoHtml(res, missing));
  fill('filters', chipsHtml(res, n));
  fill('checks', checksHtml(res));
  renderSite();
}

/** Submit handler of `goForm`: checks the address, analyses it and shows the result. */
export async function go(e?: Event): Promise<void> {
  e?.preventDefault();
  const urlEl = $('#url') as HTMLInputElement | null;
  const kwEl = $('#kw') as HTMLInputElement | null;
  const rawUrl = urlEl?.value ?? '';
  const rawKw = kwEl?.value ?? '';
  const norm = normUrl(rawUrl);
  if (!norm) {
    toast('Bitte eine Website eingeben, z. B. ' + EXAMPLE_URL);
    urlEl?.focus();
    return;
  }
  store.set('lastUrl', rawUrl.trim());
  store.set('lastKw', rawKw.trim());
  // „Abbrechen“ ends the run at once: the wait below is over, and what the run would still
  // answer lands nowhere, however late it comes.
  const run = new AbortController();
  const ended = new Promise<never>((_, reject) => {
    run.signal.addEventListener('abort', () => reject(new Error('Analyse abgebrochen.')), { once: true });
  });
  busy(true, `Analysiere ${host(norm)} …`, () => run.abort());
  // An address a row put there is no choice of the user's: it keeps to its origin's scope.
  const from = placedFrom(rawUrl);
  const opts = from === null ? { signal: run.signal } : { chosen: false, from, signal: run.signal };
  try {
    const res = await Promise.race([analyze(rawUrl, rawKw, opts), ended]);
    S.res = res;
    S.filter = 'todo';
    setTab('analyse');
    renderAnalyse();
    // The other tabs and the history take from the result what they need. An error page is no
    // analysis of the site: it is neither kept as a score nor followed by the other tabs.
    if (!missingPage(res.d)) document.dispatchEvent(new CustomEvent(ANALYSED, { detail: res }));
  } catch (err) {
    if (run.signal.aborted) toast('Analyse abgebrochen.');
    else toast((err as Error)?.message || 'Analyse fehlgeschlagen.', 5000);
  } finally {
    busy(false);
  }
}

/** „Alle Seiten prüfen“ beside the score: to the site card, starting the audit unless one is there. */
function siteFromTop(): void {
  const card = $('#siteCard');
  card?.scrollIntoView?.({ block: 'start', behavior: 'smooth' });
  if (S.site?.run || auditFor(S.site, S.res?.url)) return;
  void auditSite();
  // Keyboard users land where the crawl can be followed and stopped.
  $('#siteStop')?.focus();
}

/** Copies the step list of the current result; the toast follows whatever the copy did. */
export async function copyTodos(): Promise<void> {
  if (!S.res || missingPage(S.res.d)) return;
  try { await copyText(todoText(S.res)); } catch { /* the toast comes whatever the copy did */ }
  toast('Schritte kopiert – einfach einfügen.');
}

/** Wires the address form, the filter bar and both copy buttons; called once at page load. */
export function initAnalyse(): void {
  $('#goForm')?.addEventListener('submit', e => { void go(e); });
  $('#url')?.addEventListener('input', forgetPlaced);
  $('#filters')?.addEventListener('click', e => {
    const bar = e.currentTarget as Element;
    const chip = (e.target as Element | null)?.closest?.('[data-f]');
    if (!chip || !bar.contains(chip)) return;
    S.filter = chip.getAttribute('data-f') as Filter;
    renderAnalyse();
  });
  for (const id of ['copyBtn', 'copyBtn2']) $('#' + id)?.addEventListener('click', () => { void copyTodos(); });
  $('#scoreCard')?.addEventListener('click', e => {
    if ((e.target as Element | null)?.closest?.('#siteGoTop')) siteFromTop();
  });
}
