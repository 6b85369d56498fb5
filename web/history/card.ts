// The card "Verlauf" below the analysis: the score over time, what changed since the last
// analysis, every kept entry (a click shows it read-only), export, import and delete.
// It records what the other views announce on `document` and never writes their fields:
//   orvix:analysis   (detail: the analysis result)   after an analysis or its speed test
//   orvix:site-audit (detail: the site audit)        after a site audit
//   orvix:autofix    (detail: { kind, sha, at, site }) after an Auto-Fix commit or undo

import { CATS } from '../engine/checks';
import { chkHtml } from '../analysis/markup';
import { STL, todos, verdict } from '../engine/score';
import type { SiteAudit } from '../engine/site/types';
import type { AnalysisResult } from '../engine/types';
import { ANALYSED } from '../frame/follow';
import { saveText } from '../frame/save';
import { esc, longDate, nf } from '../frame/format';
import { S } from '../frame/state';
import { drawParts, drawRows } from '../frame/parts';
import { $, ask, toast } from '../frame/ui';
import { host } from '../frame/url';
import { analyses, fixMarkFor, latestChanges, pageOf, type ChangeList } from './changes';
import { scoreChart } from './chart';
import { moveChart } from './chart-move';
import type { HistoryState } from './state';
import { deleteSite, mergeEntries, openHistory, saveEntry, SET_ASIDE, siteEntries, UNAVAILABLE, type HistoryDb } from './store';
import { LIMITS, siteKey, type AnalysisEntry, type EntryKind, type FixMark, type HistoryEntry } from './types';
import { exportText, parseExport } from './validate';

const NOTE_MS = 8000;
/** An export file larger than this is no export of one site. */
const MAX_IMPORT_BYTES = 200 * 1024 * 1024;
/** Entries listed before "Alle … zeigen"; the chart has every analysis. */
const ROWS_SHOWN = 15;
/** How much of a long text the list shows. */
const CUT = 120;

const WHEN = new Intl.DateTimeFormat('de-DE', { dateStyle: 'medium', timeStyle: 'short' });
const when = (at: number) => WHEN.format(at);
const cut = (t: string) => (t.length > CUT ? t.slice(0, CUT) + ' …' : t);

function state(): HistoryState {
  return (S.hist ??= { site: null, entries: [], open: null, all: false, note: '' });
}

let opening: Promise<HistoryDb | null> | null = null;

/** The database, opened once; a set-aside store is announced here, once. */
export function historyDb(): Promise<HistoryDb | null> {
  opening ??= openHistory().then(
    h => {
      if (!h) state().note = UNAVAILABLE;
      else if (h.setAside) {
        state().note = SET_ASIDE;
        toast(SET_ASIDE, NOTE_MS);
      }
      return h;
    },
    () => {
      state().note = UNAVAILABLE;
      return null;
    },
  );
  return opening;
}

/** Loads the site's entries into the state unless they are there already. */
async function show(site: string): Promise<HistoryState> {
  const st = state();
  if (st.site === site) return st;
  const h = await historyDb();
  let entries: HistoryEntry[] = [];
  try {
    if (h) entries = await siteEntries(h, site);
  } catch {
    st.note = UNAVAILABLE;
  }
  // Another site may have been loaded while this one was read.
  if (st.site !== site) Object.assign(st, { site, entries, open: null, all: false });
  return st;
}

/** Puts the entry into the loaded list as the database keeps it: same moment replaced, bounds kept. */
function remember(st: HistoryState, e: HistoryEntry): void {
  if (st.site !== e.site) return;
  const list = st.entries.filter(x => !(x.kind === e.kind && x.at === e.at));
  list.push(e);
  list.sort((a, b) => a.at - b.at);
  const same = list.filter(x => x.kind === e.kind);
  const drop = new Set(same.slice(0, Math.max(0, same.length - LIMITS[e.kind])));
  st.entries = list.filter(x => !drop.has(x));
}

async function record(e: HistoryEntry): Promise<void> {
  const st = await show(e.site);
  remember(st, e);
  renderHistory();
  const h = await historyDb();
  if (!h) return;
  try {
    await saveEntry(h, e);
  } catch (err) {
    toast((err as Error).message, NOTE_MS);
  }
}

/** Keeps a finished analysis; the same analysis again (after its speed test) replaces it. */
export async function recordAnalysis(res: AnalysisResult): Promise<void> {
  const site = siteKey(res?.url);
  if (!site || !Number.isFinite(res.at)) return;
  const st = await show(site);
  // A copy: the view that announced it may go on with its result, and what the card shows and
  // exports must stay what the database holds.
  await record({ kind: 'analysis', site, at: res.at, res: structuredClone(res), after: fixMarkFor(st.entries, res.at) });
}

/** Keeps a finished site audit; a cancelled one is partial and not kept. */
export async function recordAudit(audit: SiteAudit): Promise<void> {
  const site = siteKey(audit?.start);
  if (!site || audit.cancelled || !Number.isFinite(audit.at)) return;
  // Pages with their scores and findings are kept; the link lists behind the findings, the
  // bulk of a large audit, are not shown again and stay out. A finished audit is not changed
  // again, so its pages are copied here but not every part of them: a deep copy of a large audit
  // would cost as much again as storing it.
  const kept = { ...audit, pages: audit.pages.map(p => ({ ...p, links: [] })) };
  await record({ kind: 'audit', site, at: audit.at, audit: kept });
}

/** Keeps an Auto-Fix commit or undo for the site it was made for. */
export async function recordFix(d: { kind?: unknown; sha?: unknown; at?: unknown; site?: unknown }): Promise<void> {
  const site = siteKey(d?.site);
  if (!site || (d.kind !== 'commit' && d.kind !== 'undo') || typeof d.sha !== 'string' || typeof d.at !== 'number') return;
  const fix: FixMark = { kind: d.kind, sha: d.sha, at: d.at };
  await record({ kind: 'fix', site, at: fix.at, fix });
}

function afterText(m: FixMark | null): string {
  if (!m) return '';
  return m.kind === 'commit' ? `nach Auto-Fix vom ${longDate(m.at)}` : `nach Rücknahme des Auto-Fix am ${longDate(m.at)}`;
}

function listOf(title: string, items: string[], cls: string): string {
  if (!items.length) return '';
  return `<div class="hist-ch ${cls}"><b>${title} (${nf(items.length)})</b><ul>${items.map(t => `<li>${t}</li>`).join('')}</ul></div>`;
}

/** The page an entry is of, as short as the list can say it: its path, or its address elsewhere. */
function pageText(url: string, site: string): string {
  const page = pageOf(url);
  const u = URL.canParse(page) ? new URL(page) : null;
  return u && u.origin === site ? u.pathname + u.search : page;
}

/** Why the two scores are not the analyses' own totals, when they are not. */
function scoreNote(c: Pick<ChangeList, 'shared' | 'speedOnly'>): string {
  if (c.speedOnly) {
    const which = c.speedOnly === 'now' ? 'Nur die neue Analyse' : 'Nur die frühere Analyse';
    return `${which} hat einen Tempo-Test – die Punkte zählen nur die Prüfungen, die beide haben.`;
  }
  return c.shared ? 'Die Punkte zählen nur die Prüfungen, die beide Analysen haben.' : '';
}

function firstText(site: number, page: number): string {
  if (!site) return 'Noch keine Prüfung dieser Website gespeichert.';
  if (page === site) return 'Erste Prüfung dieser Website – ab der nächsten siehst du hier, was sich verändert hat.';
  return page
    ? 'Erste Prüfung dieser Seite – ab der nächsten siehst du hier, was sich an ihr verändert hat.'
    : 'Diese Seite ist noch nicht im Verlauf.';
}

function sinceHtml(c: ChangeList, latest: AnalysisEntry): string {
  const step = (x: { title: string; from: string; to: string }) =>
    `${esc(x.title)} <span class="muted">(${esc(STL[x.from as keyof typeof STL])} → ${esc(STL[x.to as keyof typeof STL])})</span>`;
  const after = afterText(latest.after);
  const term = c.term
    ? `<p class="hist-term">Der Suchbegriff hat sich geändert: „${esc(cut(c.term.from))}“ → „${esc(cut(c.term.to))}“. Die Prüfungen zum Suchbegriff werden deshalb nicht verglichen.</p>`
    : '';
  const lists =
    listOf('Besser geworden', c.better.map(step), 'up') +
    listOf('Schlechter geworden', c.worse.map(step), 'down') +
    listOf('Neu geprüft', c.added.map(x => esc(x.title)), 'new');
  const note = scoreNote(c);
  // The findings come from the site audits, which have their own moments and scores.
  const site = c.site
    ? `<p class="hist-site">Ganze Website, Prüfung vom ${esc(longDate(c.site.before.at))} → ${esc(longDate(c.site.now.at))}: ` +
      `<b>${c.site.before.score ?? '–'} → ${c.site.now.score ?? '–'}</b> Punkte</p>` +
      (listOf('Neue Baustellen auf der Website', c.newFindings.map(f => `${esc(f.title)} <span class="muted">– ${esc(cut(f.found))}</span>`), 'down') +
        listOf('Auf der Website behoben', c.fixedFindings.map(f => esc(f.title)), 'up'))
    : '';
  return (
    '<div class="hist-since">' +
      `<p>Seit der letzten Prüfung am ${esc(longDate(c.before.at))}: <b id="histDelta">${c.before.score} → ${c.now.score}</b> Punkte` +
      ` · Seite <span class="hist-page">${esc(cut(pageText(latest.res.url, latest.site)))}</span>` +
      (after ? ` · <span class="hist-fix">${esc(after)}</span>` : '') + '</p>' +
      (note ? `<p class="muted hist-shared">${esc(note)}</p>` : '') +
      term +
      (lists || '<p class="muted">Keine Prüfung hat sich verändert.</p>') +
      site +
    '</div>'
  );
}

function rowHtml(e: HistoryEntry, open: HistoryState['open']): string {
  const on = open && open.kind === e.kind && open.at === e.at ? ' on' : '';
  if (e.kind === 'fix') {
    const what = e.fix.kind === 'commit' ? 'Auto-Fix gespeichert' : 'Auto-Fix rückgängig gemacht';
    return `<li class="hist-row hist-mark"><span><span>${esc(when(e.at))}</span><span>${what} <span class="muted">${esc(e.fix.sha.slice(0, 7))}</span></span></span></li>`;
  }
  const what = e.kind === 'analysis'
    ? `<b>${e.res.score}</b> Punkte · ${esc(cut(pageText(e.res.url, e.site)))}${e.res.kw ? ` · „${esc(cut(e.res.kw))}“` : ''}${e.after ? ` · <span class="hist-fix">${esc(afterText(e.after))}</span>` : ''}`
    : `Ganze Website: <b>${e.audit.score ?? '–'}</b> Punkte · ${nf(e.audit.pages.length)} Seiten`;
  return `<li class="hist-row${on}"><button type="button" data-hk="${e.kind}" data-hat="${e.at}"><span>${esc(when(e.at))}</span><span>${what}</span></button></li>`;
}

function pastAnalysisHtml(res: AnalysisResult): string {
  const steps = todos(res).map(c => `<li><b>${esc(c.title)}</b> – ${esc(c.fix)}</li>`).join('') || '<li>Keine offenen Punkte.</li>';
  const cats = CATS.filter(c => typeof res.cats?.[c.key] === 'number').map(c => `${esc(c.label)} ${res.cats[c.key]}`).join(' · ');
  const speed = res.speed ? ` · Tempo am Handy: ${res.speed.perf}` : '';
  return (
    `<p><b>${res.score}</b> von 100 – ${esc(verdict(res.score))}</p>` +
    `<p class="muted">${esc(cut(res.url))}${res.kw ? ` · „${esc(cut(res.kw))}“` : ''}${speed}</p>` +
    `<p class="muted">${cats}</p>` +
    `<h4>Die wichtigsten Schritte damals</h4><ol class="hist-steps">${steps}</ol>` +
    `<h4>Alle Prüfpunkte</h4><div class="hist-checks">${res.checks.map(chkHtml).join('')}</div>`
  );
}

function pastAuditHtml(a: SiteAudit): string {
  const open = a.findings.filter(f => f.status === 'bad' || f.status === 'warn');
  return (
    `<p><b>${a.score ?? '–'}</b> Punkte für die Website · ${nf(a.pages.length)} Seiten gefunden · ${nf(a.pages.filter(p => p.checked).length)} bewertet</p>` +
    (open.length
      ? `<ul class="hist-steps">${open.map(f => `<li><i class="dot ${esc(f.status)}"></i> <b>${esc(f.title)}</b> – ${esc(cut(f.found))}</li>`).join('')}</ul>`
      : '<p class="muted">Zwischen den Seiten war alles in Ordnung.</p>')
  );
}

function openHtml(st: HistoryState): string {
  const o = st.open;
  const e = o && st.entries.find(x => x.kind === o.kind && x.at === o.at);
  if (!e || e.kind === 'fix') return '';
  const title = e.kind === 'analysis' ? 'Analyse' : 'Website-Prüfung';
  return (
    '<div id="histPast" class="hist-past">' +
      `<div class="hist-past-h"><b>${title} vom ${esc(when(e.at))}</b> <span class="tag">nur ansehen</span>` +
      '<button id="histClose" class="sbtn" type="button">Schließen</button></div>' +
      (e.kind === 'analysis' ? pastAnalysisHtml(e.res) : pastAuditHtml(e.audit)) +
    '</div>'
  );
}

function listRows(st: HistoryState): [string, string][] {
  const rows = st.entries.slice().reverse();
  const shown = st.all ? rows : rows.slice(0, ROWS_SHOWN);
  const out = shown.map((e): [string, string] => [`${e.kind}-${e.at}`, rowHtml(e, st.open)]);
  if (rows.length > shown.length) {
    out.push(['all', `<li class="hist-row"><button id="histAll" type="button"><span></span><span>Alle ${nf(rows.length)} Einträge zeigen</span></button></li>`]);
  }
  return out;
}

/** Draws the card for the analysed site from the loaded entries. */
export function renderHistory(): void {
  const card = $('#histCard');
  if (!card) return;
  const st = state();
  const site = siteKey(S.res?.url);
  if (!site || st.site !== site) {
    card.hidden = true;
    return;
  }
  card.hidden = false;
  const list = analyses(st.entries);
  const points = list.map(e => ({ at: e.at, score: e.res.score }));
  // The page on screen is compared with its own earlier analysis, never with another page's.
  const page = S.res ? pageOf(S.res.url) : null;
  const ofPage = list.filter(e => pageOf(e.res.url) === page);
  const latest = ofPage[ofPage.length - 1];
  const changes = latestChanges(st.entries, page);
  const has = st.entries.length > 0;
  const tools =
    (has ? '<button id="histExport" class="sbtn" type="button">Exportieren</button>' : '') +
    '<button id="histImport" class="sbtn" type="button">Importieren</button>' +
    (has ? '<button id="histDelete" class="sbtn" type="button">Verlauf löschen</button>' : '');
  const since = changes && latest
    ? sinceHtml(changes, latest)
    : `<p class="muted">${firstText(list.length, ofPage.length)}</p>`;
  // Drawn by parts: a new entry redraws the chart, the changes and one row, not the whole card.
  drawParts(card, [
    ['head', `<h3>Verlauf <span class="sp">${tools}</span></h3>`],
    ['note', st.note ? `<div class="err-box hist-note">${esc(st.note)}</div>` : ''],
    ['chart', list.length ? scoreChart(points) : '', w => moveChart(w, points)],
    ['since', since],
    ['past', openHtml(st)],
    ['list', has ? '<ul class="hist-list"></ul>' : ''],
    ['foot',
      `<p class="muted hist-priv">Der Verlauf bleibt auf diesem Gerät (höchstens ${LIMITS.analysis} Analysen und ${LIMITS.audit} Website-Prüfungen je Website).</p>` +
      '<input id="histFile" type="file" accept=".json,application/json" hidden>'],
  ]);
  const ul = $('.hist-list', card);
  if (ul) drawRows(ul, listRows(st));
}

function fileName(site: string, now: number): string {
  const d = new Date(now);
  const pad = (n: number) => String(n).padStart(2, '0');
  return `verlauf-${host(site).replace(/[^a-z0-9.-]/gi, '_')}-${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}.json`;
}

function exportHistory(): void {
  const st = state();
  if (!st.site || !st.entries.length) return;
  const now = Date.now();
  // In the app the desktop's save dialog asks where, as for the CSV file; a cancel says nothing.
  saveText(fileName(st.site, now), exportText(st.site, st.entries, now), 'application/json').then(
    where => {
      if (where !== null) toast(where ? `Verlauf gespeichert: ${where}` : 'Verlauf als JSON-Datei gespeichert.', where ? 6000 : undefined);
    },
    (e: Error) => toast(e.message, 6000),
  );
}

/** Reads an export file and adds what is new; the summary names what was left out and why. */
export async function importHistory(file: Pick<Blob, 'size' | 'text'>): Promise<void> {
  if (file.size > MAX_IMPORT_BYTES) return toast('Die Datei ist zu groß für einen Verlauf.', NOTE_MS);
  let parsed;
  try {
    parsed = parseExport(await file.text());
  } catch (e) {
    return toast((e as Error).message, NOTE_MS);
  }
  const h = await historyDb();
  if (!h) return toast(UNAVAILABLE, NOTE_MS);
  let merged;
  try {
    merged = await mergeEntries(h, parsed.entries);
  } catch {
    return toast('Der Verlauf konnte nicht übernommen werden.', NOTE_MS);
  }
  const st = state();
  const shown = st.site;
  st.site = null;
  if (shown) await show(shown);
  renderHistory();
  const n = (k: number) => `${nf(k)} ${k === 1 ? 'Eintrag' : 'Einträge'}`;
  const parts = [`${n(merged.added - merged.pushedOut)} übernommen`];
  if (merged.known) parts.push(`${nf(merged.known)} schon vorhanden`);
  // The first reason shows why, e.g. „Eintrag 3: Datum liegt in der Zukunft“.
  if (parsed.refused.length) parts.push(`${nf(parsed.refused.length)} ungültig und übersprungen (${parsed.refused[0]}${parsed.refused.length > 1 ? ', …' : ''})`);
  if (merged.pushedOut) parts.push(`${nf(merged.pushedOut)} wegen der Höchstzahl nicht übernommen`);
  if (merged.tooLarge) parts.push(`${nf(merged.tooLarge)} über 20 MB und nicht übernommen`);
  const others = [...new Set(parsed.entries.map(e => e.site))].filter(x => x !== shown);
  if (others.length) parts.push(`gilt für ${others.map(host).join(', ')}`);
  toast(parts.join(', ') + '.', NOTE_MS);
}

async function deleteHistory(): Promise<void> {
  const st = state();
  const site = st.site;
  if (!site) return;
  const ok = await ask('Verlauf löschen?', `<p>Alle gespeicherten Prüfungen von <b>${esc(host(site))}</b> werden von diesem Gerät gelöscht. Das lässt sich nicht rückgängig machen.</p>`, 'Ja, löschen');
  if (!ok) return;
  const h = await historyDb();
  try {
    if (h) await deleteSite(h, site);
  } catch {
    return toast('Der Verlauf konnte nicht gelöscht werden.', NOTE_MS);
  }
  if (st.site === site) Object.assign(st, { entries: [], open: null });
  renderHistory();
  toast('Verlauf gelöscht.');
}

/** Opens a past entry for reading, or closes it when it is open; null closes whatever is open. */
function toggle(kind: EntryKind | null, at = 0): void {
  const st = state();
  st.open = !kind || (st.open && st.open.kind === kind && st.open.at === at) ? null : { kind, at };
  renderHistory();
  $('#histPast')?.scrollIntoView?.({ block: 'nearest' });
}

/** Listens for the other views' announcements and wires the card; called once at page load. */
export function initHistory(): void {
  void historyDb().then(() => renderHistory());
  document.addEventListener(ANALYSED, e => {
    void recordAnalysis((e as CustomEvent<AnalysisResult>).detail);
  });
  document.addEventListener('orvix:site-audit', e => {
    void recordAudit((e as CustomEvent<SiteAudit>).detail);
  });
  document.addEventListener('orvix:autofix', e => {
    void recordFix((e as CustomEvent).detail ?? {});
  });
  const card = $('#histCard');
  if (!card) return;
  card.addEventListener('click', e => {
    const t = e.target instanceof Element ? e.target : null;
    if (!t) return;
    if (t.closest('#histExport')) exportHistory();
    else if (t.closest('#histImport')) $<HTMLInputElement>('#histFile', card)?.click();
    else if (t.closest('#histDelete')) void deleteHistory();
    else if (t.closest('#histClose')) toggle(null);
    else if (t.closest('#histAll')) {
      state().all = true;
      renderHistory();
    }
    else {
      const row = t.closest('[data-hk]');
      const dot = t.closest('circle[data-at]');
      if (row) toggle(row.getAttribute('data-hk') as EntryKind, Number(row.getAttribute('data-hat')));
      else if (dot) toggle('analysis', Number(dot.getAttribute('data-at')));
    }
  });
  card.addEventListener('change', e => {
    const input = e.target as HTMLInputElement | null;
    const file = input?.id === 'histFile' ? input.files?.[0] : undefined;
    if (file) void importHistory(file);
  });
}
