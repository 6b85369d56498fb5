// The card "Ganze Website" below the analysis: starts the crawl of the analysed site, shows its
// progress with a cancel button, then the site score, the findings across pages, the page
// table (sortable, filterable; a click analyses that page) and the CSV export.

import { esc, nf, plural } from '../../frame/format';
import { tryUrl } from '../../frame/url';
import { net } from '../../frame/net';
import { takeAnswers } from '../answers';
import { placeAddress } from '../placed';
import { S } from '../../frame/state';
import { store } from '../../frame/store';
import { saveText } from '../../frame/save';
import { $, toast } from '../../frame/ui';
import { STL } from '../../engine/score';
import { byAddress, clampLimit, crawlSite, LIMIT_DEFAULT, LIMIT_MAX, LIMIT_MIN } from './crawl';
import { csvName, siteCsv } from '../../engine/site/csv';
import { siteOf } from '../../engine/site/links';
import { noScoreWhy } from '../../engine/site/findings';
import { auditFor, type SiteState, type SortKey } from './state';
import type { SiteAudit, SiteFinding, SitePage } from '../../engine/site/types';

/** Settings name of the page limit. */
export const LIMIT_KEY = 'siteMax';

const COLS: { key: SortKey; label: string }[] = [
  { key: 'url', label: 'Adresse' },
  { key: 'score', label: 'Punkte' },
  { key: 'title', label: 'Titel' },
  { key: 'status', label: 'Status' },
  { key: 'worst', label: 'Wichtigster Punkt' },
];

// Long lists of pages under one finding are cut in the card; the CSV has them all.
const ITEMS_SHOWN = 50;
const REFS_SHOWN = 5;

function siteState(): SiteState {
  return (S.site ??= { audit: null, run: null, sort: 'url', asc: true, q: '' });
}

function currentAudit(): SiteAudit | null {
  return auditFor(S.site, S.res?.url);
}

function pathOf(url: string): string {
  const u = tryUrl(url);
  return u ? u.pathname + u.search : url;
}

function statusText(p: SitePage): string {
  return p.status ? String(p.status) : p.refused ? 'nicht geprüft' : 'keine Antwort';
}

function sortValue(p: SitePage, k: SortKey): string | number {
  switch (k) {
    case 'url': return p.url;
    case 'score': return p.score ?? -1;
    case 'title': return (p.title ?? '').toLowerCase();
    case 'status': return p.status;
    // Critical first, then to improve, then pages with nothing open.
    case 'worst': return p.worst ? (p.worst.status === 'bad' ? '0' : '1') + p.worst.title : '2';
  }
}

/** The table's rows: filtered by the text field, then sorted by the chosen column. */
export function tableRows(a: SiteAudit, st: Pick<SiteState, 'sort' | 'asc' | 'q'>): SitePage[] {
  const q = st.q.trim().toLowerCase();
  const rows = q
    ? a.pages.filter(p => [p.url, p.title ?? '', statusText(p), p.worst?.title ?? '', p.note].some(t => t.toLowerCase().includes(q)))
    : a.pages.slice();
  const dir = st.asc ? 1 : -1;
  return rows.sort((x, y) => {
    const a1 = sortValue(x, st.sort);
    const b1 = sortValue(y, st.sort);
    const c = typeof a1 === 'string' && typeof b1 === 'string' ? byAddress(a1, b1) : a1 < b1 ? -1 : a1 > b1 ? 1 : 0;
    return c * dir || byAddress(x.url, y.url);
  });
}

// The table draws only the rows in view (and a few beyond): 10 000 rows in the document made
// scrolling, sorting and filtering slow. Every row has one height, so the scroll position says which rows show.
const ROW_H = 56;
const OVERSCAN = 8;
// Up to this many rows the whole table is drawn: no jump when scrolling a small site.
const ALL_ROWS = 200;
// The height a row really has in this web view, measured once rows are drawn.
let rowH = ROW_H;
const VIEW_H = 640;

let sorted: { a: SiteAudit; key: string; rows: SitePage[] } | null = null;

/** The sorted, filtered rows, computed once per audit, column, direction and filter text. */
function rowsOf(a: SiteAudit, st: SiteState): SitePage[] {
  const key = `${st.sort}|${st.asc}|${st.q}`;
  if (sorted?.a !== a || sorted.key !== key) sorted = { a, key, rows: tableRows(a, st) };
  return sorted.rows;
}

function rowHtml(p: SitePage): string {
  const worst = (p.worst
    ? `<i class="dot ${esc(p.worst.status)}"></i> ${esc(p.worst.title)}<div class="fo">${esc(p.worst.found)}</div>`
    : p.checked && !p.note ? 'Alles gut' : '') + (p.note ? `<div class="muted">${esc(p.note)}</div>` : '');
  const bad = (p.status === 0 && !p.refused) || p.status >= 400 ? ' class="bad"' : '';
  // The canonical as the page writes it, when it names anything but the page itself.
  const canon = p.canonicalHref && p.canonical !== p.url ? `<div class="fo">Canonical: ${esc(p.canonicalHref)}</div>` : '';
  const title = (p.title ? esc(p.title) : '<span class="muted">kein Titel</span>') + canon;
  return `<tr data-url="${esc(p.url)}" tabindex="0" title="${esc(p.url)} analysieren">` +
    `<td class="u"><div class="cl">${esc(pathOf(p.url))}</div></td><td>${p.score ?? '–'}</td><td><div class="cl">${title}</div></td>` +
    `<td${bad}>${esc(statusText(p))}</td><td><div class="cl">${worst}</div></td></tr>`;
}

function rowsHtml(a: SiteAudit, st: SiteState, top = 0, height = VIEW_H): string {
  const rows = rowsOf(a, st);
  if (!rows.length) return '<tr><td colspan="5" class="muted">Keine Seite passt zum Filter.</td></tr>';
  const all = rows.length <= ALL_ROWS;
  const from = all ? 0 : Math.max(0, Math.floor(top / rowH) - OVERSCAN);
  const to = all ? rows.length : Math.min(rows.length, Math.ceil((top + height) / rowH) + OVERSCAN);
  const pad = (n: number) => (n > 0 ? `<tr class="pad" aria-hidden="true"><td colspan="5" style="height:${n * rowH}px"></td></tr>` : '');
  return pad(from) + rows.slice(from, to).map(rowHtml).join('') + pad(rows.length - to);
}

/** Redraws the rows for the table's scroll position. */
function drawRows(): void {
  const a = currentAudit();
  const body = $('#siteRows');
  const box = $('#siteScroll');
  if (!a || !body || !box || !S.site) return;
  body.innerHTML = rowsHtml(a, S.site, box.scrollTop, box.clientHeight || VIEW_H);
  const h = body.querySelector('tr[data-url]')?.getBoundingClientRect().height;
  if (h && Math.abs(h - rowH) > 0.5) {
    rowH = h;
    body.innerHTML = rowsHtml(a, S.site, box.scrollTop, box.clientHeight || VIEW_H);
  }
}

function itemHtml(it: SiteFinding['items'][number], label = 'verlinkt von'): string {
  const refs = it.refs?.length
    ? `<div class="fo">${esc(label)} ${it.refs.slice(0, REFS_SHOWN).map(r => esc(pathOf(r))).join(', ')}` +
      `${it.refs.length > REFS_SHOWN ? ` und ${nf(it.refs.length - REFS_SHOWN)} weiteren` : ''}</div>`
    : '';
  return `<li><b>${esc(pathOf(it.url))}</b> – ${esc(it.detail)}${refs}</li>`;
}

function findingHtml(f: SiteFinding): string {
  const items = f.items.slice(0, ITEMS_SHOWN).map(it => itemHtml(it, f.refsLabel)).join('') +
    (f.items.length > ITEMS_SHOWN ? `<li class="muted">… und ${nf(f.items.length - ITEMS_SHOWN)} weitere (alle in der CSV-Datei)</li>` : '');
  const body = f.status === 'ok'
    ? `<p>${esc(f.gain)}</p>`
    : `<p><span class="lb">So geht's</span> ${esc(f.fix)}</p><p><span class="lb">Bringt</span> ${esc(f.gain)}</p>` +
      (items ? `<ul class="site-items">${items}</ul>` : '');
  return `<details class="chk" data-finding="${esc(f.id)}"><summary><i class="dot ${esc(f.status)}"></i>` +
    `<span><span class="ti">${esc(f.title)}</span><div class="fo">${esc(f.found)}</div></span>` +
    `<span><span class="tag">${esc(STL[f.status])}</span></span></summary><div class="body">${body}</div></details>`;
}

function auditHtml(a: SiteAudit, st: SiteState): string {
  const rank = (f: SiteFinding) => ({ bad: 0, warn: 1, info: 2, ok: 3 })[f.status];
  const findings = a.findings.slice().sort((x, y) => rank(x) - rank(y)).map(findingHtml).join('');
  const checked = a.pages.filter(p => p.checked).length;
  const why = noScoreWhy(a);
  const notes = a.notes.length ? `<ul class="site-notes">${a.notes.map(n => `<li>${esc(n)}</li>`).join('')}</ul>` : '';
  const head = COLS.map(c => {
    const mark = st.sort === c.key ? (st.asc ? ' ▲' : ' ▼') : '';
    return `<th><button type="button" class="sortb" data-sort="${c.key}">${c.label}${mark}</button></th>`;
  }).join('');
  return (
    '<div class="site-sum">' +
      `<div><b id="siteScore">${a.score ?? '–'}</b><small>Punkte für die Website</small>${why ? `<em class="muted">${esc(why)}</em>` : ''}</div>` +
      `<div><b>${nf(a.pages.length)}</b><small>Seiten gefunden</small></div>` +
      `<div><b>${nf(checked)}</b><small>Seiten bewertet</small></div>` +
      `<div><b>${nf(a.findings.filter(f => f.status === 'bad' || f.status === 'warn').length)}</b><small>Baustellen</small></div>` +
    '</div>' +
    notes +
    `<div class="site-findings">${findings}</div>` +
    '<div class="site-tools">' +
      `<input id="siteQ" class="inp" type="search" placeholder="Seiten filtern, z. B. /blog oder 404" value="${esc(st.q)}" spellcheck="false">` +
    '</div>' +
    `<div id="siteScroll" class="wrapx site-scroll"><table id="siteTbl" class="tbl site-tbl"><thead><tr>${head}</tr></thead><tbody id="siteRows">${rowsHtml(a, st)}</tbody></table></div>`
  );
}

/** Renders the card from state; called with every render of the analysis and while the crawl runs. */
export function renderSite(): void {
  const card = $('#siteCard');
  if (!card || !S.res) return;
  const st = siteState();
  const resHost = siteOf(S.res.url);
  // A crawl of a site that is no longer the analysed one is of no use any more.
  if (st.run && st.run.host !== resHost) st.run.ctl.abort();
  const a = currentAudit();
  const limit = clampLimit(store.get<unknown>(LIMIT_KEY, LIMIT_DEFAULT));
  const run = st.run;
  const pct = run && run.total ? Math.round(run.done / run.total * 100) : 0;
  const controls = run
    ? `<div class="site-run"><div class="prog"><i id="siteBar" style="width:${pct}%"></i></div>` +
      `<span id="siteProg" class="muted">${progressText(run.done, run.total, run.running)}</span>` +
      '<button id="siteStop" class="sbtn" type="button">Abbrechen</button></div>'
    : `<button id="siteGo" class="sbtn pl" type="button">${a ? 'Neu prüfen' : 'Alle Seiten prüfen'}</button>`;
  card.innerHTML =
    `<h3>Ganze Website <span class="sp">${a && !run ? '<button id="siteCsv" class="sbtn" type="button">Als CSV speichern</button>' : ''}</span></h3>` +
    `<p class="muted">Prüft bis zu ${nf(limit)} Seiten von ${esc(resHost)} mit denselben Checks – ohne Tempo-Test – und sucht Fehler zwischen den Seiten: doppelte Titel, kaputte Links, Lücken in der Sitemap.</p>` +
    controls +
    (a ? auditHtml(a, st) : '');
}

function progressText(done: number, total: number, running: number): string {
  // Before the first page the sitemap is read; there is nothing to count yet.
  if (!done && !running) return 'Sitemap wird gelesen …';
  return `${nf(done)} von ${nf(total)} ${plural(total, 'Seite', 'Seiten')} geprüft · ${running} ${plural(running, 'läuft', 'laufen')}`;
}

/** Progress of the crawl `run`; the run itself is its id, so a finished or cancelled run no longer draws. */
function progress(run: NonNullable<SiteState['run']>, done: number, total: number, running: number): void {
  if (S.site?.run !== run) return;
  Object.assign(run, { done, total, running });
  // Only the bar and its line change; the rest of the card stays as it is.
  const bar = $('#siteBar');
  const line = $('#siteProg');
  if (bar) bar.style.width = (total ? Math.round(done / total * 100) : 0) + '%';
  if (line) line.textContent = progressText(done, total, running);
}

/** Crawls the analysed site; the window stays usable and the card shows the progress. */
export async function auditSite(): Promise<void> {
  const res = S.res;
  const st = siteState();
  if (!res || st.run) return;
  const limit = clampLimit(store.get<unknown>(LIMIT_KEY, LIMIT_DEFAULT));
  const run = { host: siteOf(res.url), ctl: new AbortController(), done: 0, total: 1, running: 0 };
  st.run = run;
  renderSite();
  try {
    const audit = await crawlSite(res, limit, {
      // Crawled addresses come from the site's content: none is the user's choice. Only the
      // analysed site's own origin may be in the user's network, as its analysis found it.
      fetch: (url, how) => net(url, { ...how, from: res.url }),
      reuse: takeAnswers(res),
      progress: p => progress(run, p.done, p.total, p.running),
      signal: run.ctl.signal,
    });
    st.audit = audit;
    st.q = '';
    document.dispatchEvent(new CustomEvent('orvix:site-audit', { detail: audit }));
    if (audit.cancelled) toast(`Abgebrochen – ${nf(audit.pages.length)} ${plural(audit.pages.length, 'Seite', 'Seiten')} geprüft.`);
  } catch (err) {
    toast((err as Error)?.message || 'Die Website-Prüfung ist fehlgeschlagen.', 5000);
  } finally {
    if (st.run === run) st.run = null;
    renderSite();
  }
}

function downloadCsv(): void {
  const a = currentAudit();
  if (!a) return;
  // In the app the desktop's save dialog asks where; cancelling it saves nothing and says nothing.
  saveText(csvName(a), siteCsv(a), 'text/csv;charset=utf-8').then(
    where => {
      if (where !== null) toast(where ? `CSV-Datei gespeichert: ${where}` : 'CSV-Datei gespeichert.', where ? 6000 : undefined);
    },
    (e: Error) => toast(e.message, 6000),
  );
}

/** Analyses one page of the table in the main view, through the address form like a typed address. */
function analysePage(url: string): void {
  const field = $<HTMLInputElement>('#url');
  const kw = $<HTMLInputElement>('#kw');
  const form = $<HTMLFormElement>('#goForm');
  if (!field || !form) return;
  field.value = url;
  // The row was named by the audited site's content, not typed: it keeps to that site's scope.
  placeAddress(url, S.site?.audit?.start ?? S.res?.url ?? '');
  if (kw) kw.value = S.site?.audit?.kw ?? kw.value;
  form.requestSubmit();
  // The view scrolls, not the window: back up to where the new result appears.
  const view = $('#v-analyse');
  if (view) view.scrollTop = 0;
}

/** The typed page limit, or null when it is no number from LIMIT_MIN to LIMIT_MAX. */
function typedLimit(v: string): number | null {
  const n = v.trim() ? Number(v) : NaN;
  return Number.isFinite(n) && n >= LIMIT_MIN && n <= LIMIT_MAX ? Math.round(n) : null;
}

function onLimitChange(field: HTMLInputElement): void {
  const n = typedLimit(field.value);
  if (n === null) {
    // Refused, not bent into the range: the field shows again the limit that holds.
    field.value = String(clampLimit(store.get<unknown>(LIMIT_KEY, LIMIT_DEFAULT)));
    toast(`Nicht gespeichert: bitte eine Zahl von ${nf(LIMIT_MIN)} bis ${nf(LIMIT_MAX)} eingeben.`, 5000);
    return;
  }
  field.value = String(n);
  store.set(LIMIT_KEY, n);
  toast('Gespeichert.');
  renderSite();
}

/** Wires the card and the settings field once at page load. */
export function initSite(): void {
  const limitField = $<HTMLInputElement>('#' + LIMIT_KEY);
  if (limitField) {
    limitField.value = String(clampLimit(store.get<unknown>(LIMIT_KEY, LIMIT_DEFAULT)));
    limitField.addEventListener('change', () => onLimitChange(limitField));
  }
  const card = $('#siteCard');
  if (!card) return;
  card.addEventListener('click', e => {
    const t = e.target instanceof Element ? e.target : null;
    if (!t) return;
    if (t.closest('#siteGo')) void auditSite();
    else if (t.closest('#siteStop')) S.site?.run?.ctl.abort();
    else if (t.closest('#siteCsv')) downloadCsv();
    else if (t.closest('[data-sort]')) {
      const st = siteState();
      const key = t.closest('[data-sort]')!.getAttribute('data-sort') as SortKey;
      // A new column starts ascending: for the score that is the weakest page first.
      st.asc = st.sort === key ? !st.asc : true;
      st.sort = key;
      renderSite();
    } else {
      const row = t.closest('tr[data-url]');
      if (row) analysePage(row.getAttribute('data-url') ?? '');
    }
  });
  // A row is reached by Tab and analysed with Enter, as by a click.
  card.addEventListener('keydown', e => {
    const row = e.key === 'Enter' && e.target instanceof Element ? e.target.closest('tr[data-url]') : null;
    if (!row || row !== e.target) return;
    e.preventDefault();
    analysePage(row.getAttribute('data-url') ?? '');
  });
  card.addEventListener('input', e => {
    const t = e.target as HTMLInputElement | null;
    if (t?.id !== 'siteQ') return;
    const st = siteState();
    st.q = t.value;
    const box = $('#siteScroll');
    if (box) box.scrollTop = 0;
    drawRows();
  });
  // Scroll events do not bubble; one frame draws whatever scrolling happened before it.
  let frame = 0;
  card.addEventListener('scroll', e => {
    if ((e.target as Element | null)?.id !== 'siteScroll' || frame) return;
    frame = requestAnimationFrame(() => {
      frame = 0;
      drawRows();
    });
  }, true);
}
