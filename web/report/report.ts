// The customer report: the current analysis as a printable A4 document in the hidden element
// `report`, printed with the web view's own print function. It reads the state and never changes it.

import { CATS } from '../engine/checks';
import { todos, verdict } from '../engine/score';
import { siteReportHtml } from '../analysis/site/report';
import { auditFor } from '../analysis/site/state';
import type { SiteAudit } from '../engine/site/types';
import type { AnalysisResult } from '../engine/types';
import { esc, longDate, shortDate } from '../frame/format';
import { S, VERSION } from '../frame/state';
import { $, sleep, toast } from '../frame/ui';
import { host } from '../frame/url';
import { LOGO_WORD_DARK } from '../page/brand';
import { agencyHeadHtml, readAgency, type Agency } from './agency';
import { splitTablesForPrint } from './paginate';
import { METRICS, display, type Metric } from '../competition/metrics';
import { isFailed, type Rival, type SerpState } from '../competition/types';
import { progressOf, type Progress } from '../history/changes';
import { progressReportHtml } from '../history/report';
import { siteKey } from '../history/types';

export interface ReportInput {
  res: AnalysisResult;
  serp: SerpState | null;
  rivals: readonly Rival[];
  metrics: readonly Metric[];
  /** The site audit of the analysed site, when one was made. */
  site?: SiteAudit | null;
  /** The site's progress since its first kept analysis, when there is one. */
  progress?: Progress | null;
  /** The agency's name, contact line and logo, which replace the maker's; null keeps the maker's. */
  agency?: Agency | null;
}

const CREDIT = `Erstellt mit Orvix Ranking ${VERSION} von KALMUNDO`;
const CONTACT = 'kalmundo.de · hallo@kalmundo.de';

function subHtml(res: AnalysisResult, serp: SerpState | null): string {
  let sub = esc(res.url);
  if (res.kw) {
    sub += ` · Suchbegriff: „${esc(res.kw)}“`;
    if (serp && serp.kw === res.kw) sub += ' · Google-Platz: ' + esc(serp.mine ?? '100+');
  }
  return sub;
}

function catsHtml(res: AnalysisResult): string {
  return CATS
    .filter(c => typeof res.cats?.[c.key] === 'number')
    .map(c => `<div><span>${esc(c.label)}</span><b>${esc(res.cats[c.key])}</b></div>`)
    .join('');
}

function stepsHtml(res: AnalysisResult): string {
  const list = todos(res);
  if (!list.length) return '<li>Keine offenen Punkte.</li>';
  return list
    .map(c => `<li><b>${esc(c.title)}:</b> ${esc(c.fix)}<br><small>Bringt: ${esc(c.gain)}</small></li>`)
    .join('');
}

// The report's text width (A4 less 2 × 14 mm) and a generous width of one character at 8.5 pt.
const TEXT_MM = 182;
const CHAR_MM = 1.55;

/** Height of a table row on paper, estimated from its cells' texts and column widths (mm). */
function rowMm(cells: { text: string; mm: number }[]): number {
  const lines = Math.max(1, ...cells.map(c => Math.ceil(c.text.length / Math.max(4, (c.mm - 4) / CHAR_MM))));
  return lines * 4.3 + 3.5;
}

/**
 * A heading over a table. The table is one, so that a page it goes on to repeats its head row.
 * The heading keeps room below it for the head and the first row: WebKit moves a first row that
 * does not fit to the next page and leaves the head alone above the break otherwise.
 */
function tableHtml(title: string, cls: string, head: string, rows: string[], roomMm: number): string {
  const room = Math.min(150, Math.ceil(roomMm + 6));
  return `<h2 class="rp-th" style="padding-bottom:${room}mm;margin-bottom:-${room - 3}mm">${title}</h2>` +
    `<table class="${cls}"><thead>${head}</thead><tbody>${rows.join('')}</tbody></table>`;
}

// The "Google-Platz" row follows the last position search whatever its term; only the
// sub-heading asks for the same term.
function compareHtml(res: AnalysisResult, rivals: readonly Rival[], serp: SerpState | null, metrics: readonly Metric[]): string {
  const others = rivals.filter((r): r is AnalysisResult => !isFailed(r));
  if (!others.length) return '';
  const sites = [res, ...others];
  const head = '<tr><th></th>' + sites.map(s => `<th>${esc(host(s.url))}</th>`).join('') + '</tr>';
  const col = (TEXT_MM - 40) / sites.length;
  let firstMm = 0;
  const rows = metrics.flatMap(m => {
    const values = sites.map(s => m.value(s, serp));
    if (values.every(v => v === null)) return [];
    if (!firstMm) firstMm = rowMm([{ text: m.label, mm: 40 }, ...values.map(v => ({ text: display(m, v), mm: col }))]);
    const cells = values.map(v => `<td>${esc(display(m, v))}</td>`).join('');
    return [`<tr><th>${esc(m.label)}</th>${cells}</tr>`];
  });
  // The competitors come from the workspace's last comparison, which may be older than the analysis.
  rows.push(`<tr class="rp-when"><th>Analysiert am</th>${sites.map(s => `<td>${esc(shortDate(s.at))}</td>`).join('')}</tr>`);
  const headMm = rowMm(sites.map(s => ({ text: host(s.url), mm: col })));
  return tableHtml('Vergleich mit der Konkurrenz', 'rp-cmp', head, rows, headMm + firstMm);
}

function checksHtml(res: AnalysisResult): string {
  const label = (key: string) => CATS.find(c => c.key === key)?.label ?? key;
  const rows = res.checks.map(c =>
    `<tr><td>${esc(label(c.cat))}</td><td><span class="st ${esc(c.status)}"></span>${esc(c.title)}</td>` +
    `<td>${esc(c.found)}</td></tr>`,
  );
  const first = res.checks[0];
  // Columns as in report.css: 24 mm, 42 % and the rest.
  const firstMm = first
    ? rowMm([{ text: first.title, mm: TEXT_MM * 0.42 - 4 }, { text: first.found, mm: TEXT_MM * 0.58 - 24 }])
    : 0;
  return tableHtml('Alle Prüfpunkte', 'rp-all', '<tr><th>Bereich</th><th>Prüfpunkt</th><th>Ergebnis</th></tr>', rows, rowMm([]) + firstMm);
}

/** The whole report as markup; every value from the page, the search or the user is escaped. */
export function reportHtml({ res, serp, rivals, metrics, site = null, progress = null, agency = null }: ReportInput): string {
  // The agency's report carries its own name and contact instead of ours, head and foot.
  const head = agency
    ? `${agencyHeadHtml(agency) || '<span></span>'}<div>Website-Analyse<br>${esc(longDate(res.at))}</div>`
    : `<img src="${esc(LOGO_WORD_DARK)}" alt="KALMUNDO"><div>Orvix Ranking · Website-Analyse<br>${esc(longDate(res.at))}</div>`;
  const foot = agency ? [agency.name, agency.contact] : [CREDIT, CONTACT];
  // The agency's report carries no mark of ours, not even the dot before the host.
  return (
    `<div class="rp${agency ? ' rp-wl' : ''}">` +
      `<div class="rp-head">${head}</div>` +
      `<h1>${esc(host(res.url))}</h1>` +
      `<p class="sub">${subHtml(res, serp)}</p>` +
      '<div class="rp-top">' +
        `<div class="rp-sc">${esc(res.score)}</div>` +
        `<div><b>${esc(verdict(res.score))}</b><div class="rp-cats">${catsHtml(res)}</div></div>` +
      '</div>' +
      progressReportHtml(progress) +
      `<h2>Die wichtigsten Schritte</h2><ol>${stepsHtml(res)}</ol>` +
      compareHtml(res, rivals, serp, metrics) +
      siteReportHtml(site, res.at) +
      checksHtml(res) +
      `<div class="rp-foot"><span>${esc(foot[0])}</span><span>${esc(foot[1])}</span></div>` +
    '</div>'
  );
}

/**
 * The printed document's title, which a PDF printer takes as the file's title and name: whose
 * report it is (the agency's name, or ours), the host of the analysed address and the day of printing.
 */
export function printTitle(url: string, now: number, agency: Agency | null = null): string {
  const by = agency ? agency.name || 'Website-Analyse' : 'Orvix Ranking';
  return `${by} – ${host(url)} – ${shortDate(now)}`;
}

/** Fills the element `report` from AppState; nothing before the first analysis. */
export function buildReport(): void {
  const res = S.res;
  const el = $('#report');
  if (!res || !el) return;
  // The history of the analysed site, as the history card has it loaded.
  const kept = S.hist && S.hist.site === siteKey(res.url) ? S.hist.entries : [];
  const progress = progressOf(kept, { kind: 'analysis', site: S.hist?.site ?? '', at: res.at, res, after: null });
  // Only the workspace of the analysed site speaks in its report: no other customer's competition.
  const own = S.ws?.site === siteKey(res.url);
  el.innerHTML = reportHtml({
    res, serp: own ? S.serp : null, rivals: own ? S.rivals : [], metrics: METRICS, site: auditFor(S.site, res.url), progress, agency: readAgency(),
  });
  splitTablesForPrint(el);
}

// The title to bring back while a restore is pending: a second click in that time must not
// remember the print title as the one to restore.
let savedTitle: string | null = null;

/** Click handler of `pdfBtn`: builds the report and opens the print dialog under a telling title. */
export async function printReport(): Promise<void> {
  const res = S.res;
  if (!res) return;
  buildReport();
  savedTitle ??= document.title;
  document.title = printTitle(res.url, Date.now(), readAgency());
  await sleep(150);
  try {
    window.print();
  } catch {
    toast('Der Bericht konnte nicht gedruckt werden.', 5000);
  } finally {
    setTimeout(() => {
      if (savedTitle !== null) document.title = savedTitle;
      savedTitle = null;
    }, 1500);
  }
}

/** Wires `pdfBtn`; called once at page load. */
export function initReport(): void {
  $('#pdfBtn')?.addEventListener('click', () => { void printReport(); });
}
