// „Kunden“: every site with a workspace – its latest score with a small trend of its main page,
// the days of its last analysis and site audit, its open to-dos – to open as it was left or to
// remove with all its data. Read from the store each time the tab is shown.

import { showWorkspaceResult } from '../analysis/restore';
import { todos } from '../engine/score';
import { esc, shortDate } from '../frame/format';
import { S } from '../frame/state';
import { $, ask, setTab, toast } from '../frame/ui';
import { host } from '../frame/url';
import { analyses, audits, pageOf } from '../history/changes';
import { historyDb } from '../history/card';
import { siteEntries } from '../history/store';
import { siteKey } from '../history/types';
import { allSites, openSite, removeSite } from './workspace';

/** How many analyses of the main page the trend line shows. */
const TREND = 10;

export interface CustomerRow {
  site: string;
  host: string;
  score: number | null;
  /** The main page's last scores, oldest first. */
  trend: number[];
  analysed: number | null;
  audited: number | null;
  /** The to-dos of the latest analysis. */
  open: number | null;
}

let rows: CustomerRow[] = [];

async function rowOf(site: string): Promise<CustomerRow> {
  const h = await historyDb();
  let list: Awaited<ReturnType<typeof siteEntries>> = [];
  try {
    if (h) list = await siteEntries(h, site);
  } catch {
    /* listed without its history */
  }
  const all = analyses(list);
  const latest = all[all.length - 1];
  // The home page when it was analysed; otherwise the page analysed last.
  const home = site + '/';
  const main = all.some(e => pageOf(e.res.url) === home) ? home : latest ? pageOf(latest.res.url) : null;
  const audit = audits(list).pop();
  return {
    site,
    host: host(site),
    score: latest ? latest.res.score : null,
    trend: all.filter(e => pageOf(e.res.url) === main).slice(-TREND).map(e => e.res.score),
    analysed: latest ? latest.at : null,
    audited: audit ? audit.at : null,
    open: latest ? todos(latest.res).length : null,
  };
}

/** A small line of the scores (0–100), drawn without a library. */
export function trendSvg(scores: readonly number[]): string {
  if (scores.length < 2) return '';
  const W = 60;
  const H = 18;
  const pts = scores.map((s, i) => `${(i * W / (scores.length - 1)).toFixed(1)},${(H - 1 - Math.max(0, Math.min(100, s)) / 100 * (H - 2)).toFixed(1)}`);
  return `<svg class="trend" viewBox="0 0 ${W} ${H}" width="${W}" height="${H}" role="img" aria-label="Verlauf: ${esc(scores.join(', '))} Punkte">` +
    `<polyline points="${pts.join(' ')}" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linejoin="round"/></svg>`;
}

const day = (at: number | null) => (at === null ? '–' : esc(shortDate(at)));

function rowHtml(r: CustomerRow): string {
  return `<tr data-site="${esc(r.site)}">` +
    `<th scope="row">${esc(r.host)}</th>` +
    `<td class="cust-score">${r.score === null ? '–' : `<b>${esc(r.score)}</b>`} ${trendSvg(r.trend)}</td>` +
    `<td class="cust-an">${day(r.analysed)}</td>` +
    `<td class="cust-au">${day(r.audited)}</td>` +
    `<td class="cust-open">${r.open === null ? '–' : esc(r.open)}</td>` +
    `<td><button type="button" class="sbtn" data-cust-open="${esc(r.site)}">Öffnen</button> ` +
    `<button type="button" class="sbtn" data-cust-drop="${esc(r.site)}">Entfernen</button></td></tr>`;
}

/** Draws the list from the rows read last, filtered by the search field. */
export function renderCustomers(): void {
  const box = $('#custList');
  if (!box) return;
  const q = ($<HTMLInputElement>('#custQ')?.value ?? '').trim().toLowerCase();
  const shown = rows.filter(r => !q || r.host.toLowerCase().includes(q));
  if (!rows.length) {
    box.innerHTML = '<div class="empty"><h2 class="h">kunden</h2><p>Noch keine Kunden: Jede analysierte Website bekommt hier ihren eigenen Arbeitsbereich.</p></div>';
    return;
  }
  box.innerHTML = `<section class="card"><div class="wrapx"><table class="tbl cust">` +
    `<thead><tr><th>Website</th><th>Punkte</th><th>Letzte Analyse</th><th>Letzte Website-Prüfung</th><th>Offene Schritte</th><th></th></tr></thead>` +
    `<tbody>${shown.map(rowHtml).join('')}</tbody></table></div>` +
    (shown.length ? '' : `<p class="muted">Keine Website passt zu „${esc(q)}“.</p>`) +
    `</section>`;
}

/** Reads every workspace's row from the store and draws the list. */
export async function loadCustomers(): Promise<void> {
  const sites = (await allSites()).map(ws => ws.site);
  const read: CustomerRow[] = [];
  // One after the other: a long history per site is read at a time.
  for (const site of sites) read.push(await rowOf(site));
  rows = read;
  renderCustomers();
}

async function openCustomer(site: string): Promise<void> {
  await openSite(site);
  setTab('analyse');
}

async function dropCustomer(site: string): Promise<void> {
  const name = host(site);
  const yes = await ask(`${name} entfernen?`, `<p>Alle Analysen, Website-Prüfungen, die Konkurrenz und die Auto-Fix-Verbindung von <b>${esc(name)}</b> werden von diesem Gerät gelöscht. Andere Kunden bleiben, wie sie sind.</p>`, 'Entfernen');
  if (!yes) return;
  const onScreen = S.ws?.site === site;
  try {
    await removeSite(site);
  } catch {
    toast(`${name} konnte nicht entfernt werden – der Verlauf ist gerade nicht verfügbar.`, 8000);
    return;
  }
  // Nothing of the removed site stays in memory to be shown or written back.
  if (S.hist?.site === site) Object.assign(S.hist, { site: null, entries: [], open: null, all: false });
  if (S.site?.audit && siteKey(S.site.audit.start) === site) S.site.audit = null;
  if (siteKey(S.res?.url) === site) S.res = null;
  if (onScreen) showWorkspaceResult(site, null);
  toast(`${name} entfernt.`);
  await loadCustomers();
}

export function initCustomers(): void {
  $('.seg button[data-tab="kunden"]')?.addEventListener('click', () => void loadCustomers());
  $('#custQ')?.addEventListener('input', renderCustomers);
  $('#custList')?.addEventListener('click', e => {
    const t = e.target instanceof Element ? e.target : null;
    const opener = t?.closest('[data-cust-open]');
    if (opener) void openCustomer(opener.getAttribute('data-cust-open')!);
    const drop = t?.closest('[data-cust-drop]');
    if (drop) void dropCustomer(drop.getAttribute('data-cust-drop')!);
  });
}
