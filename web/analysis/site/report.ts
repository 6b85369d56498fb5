// The site audit's section of the customer report: the site score, the findings that need work
// and the weakest pages. Markup only; the report decides where it goes.

import { esc, longDate, nf, plural } from '../../frame/format';
import { tryUrl } from '../../frame/url';
import { leftOutText, unansweredOf, uncheckedOf } from '../../engine/site/findings';
import type { SiteAudit, SitePage } from '../../engine/site/types';

// On paper a short list says more than all pages; the CSV file has every page.
const WEAKEST = 15;

function pathOf(url: string): string {
  const u = tryUrl(url);
  return u ? u.pathname + u.search : url;
}

function pageRow(p: SitePage): string {
  const worst = p.worst ? `${esc(p.worst.title)}: ${esc(p.worst.found)}` : esc(p.note);
  return `<tr><td>${esc(pathOf(p.url))}</td><td>${p.score ?? '–'}</td><td>${p.status || (p.refused ? 'nicht geprüft' : 'keine Antwort')}</td><td>${worst}</td></tr>`;
}

/** When the audit was made, and that it is older than the analysis the report is of. */
function whenHtml(a: SiteAudit, analysedAt: number | null): string {
  if (!Number.isFinite(a.at)) return '';
  const older = analysedAt !== null && a.at < analysedAt
    ? ` Sie ist älter als die Analyse oben vom ${esc(longDate(analysedAt))} und zeigt den Stand von damals.`
    : '';
  return `<p class="rp-when">Website-Prüfung vom ${esc(longDate(a.at))}.${older}</p>`;
}

/**
 * The section, or nothing without an audit that assessed at least one page. `analysedAt` is the
 * moment of the analysis the report is of: a kept audit from before it says so.
 */
export function siteReportHtml(a: SiteAudit | null, analysedAt: number | null = null): string {
  if (!a) return '';
  const checked = a.pages.filter(p => p.checked).length;
  // An audit that could assess nothing has nothing to tell a customer.
  if (!checked) return '';
  const open = a.findings.filter(f => f.status === 'bad' || f.status === 'warn');
  const unchecked = uncheckedOf(a);
  const unanswered = unansweredOf(a);
  const allClear = a.complete && !unchecked && !unanswered
    ? 'Zwischen den Seiten ist alles in Ordnung.'
    : `In den geprüften Seiten nichts gefunden – ${leftOutText(unchecked, unanswered)}.`;
  const findings = open.length
    ? '<ul class="rp-findings">' + open.map(f =>
      `<li><span class="st ${esc(f.status)}"></span><b>${esc(f.title)}</b> – ${esc(f.found)}<br><small>${esc(f.fix)}</small></li>`).join('') + '</ul>'
    : `<p>${allClear}</p>`;
  // Unanswered and error pages first, then the lowest scores.
  const weakest = a.pages
    .filter(p => !p.checked || p.score !== null)
    .slice()
    .sort((x, y) => (x.score ?? -1) - (y.score ?? -1) || (x.url < y.url ? -1 : 1))
    .slice(0, WEAKEST);
  const cut = a.complete ? '' : ' (nicht alle Seiten geprüft)';
  return (
    '<div class="rp-keep"><h2>Ganze Website</h2>' +
      whenHtml(a, analysedAt) +
      `<p>${nf(a.pages.length)} ${plural(a.pages.length, 'Seite', 'Seiten')} von ${esc(a.host)} geprüft${cut}, davon ${nf(checked)} bewertet. ` +
      `Punkte für die ganze Website: <b>${a.score ?? '–'}</b> von 100.</p>` +
      findings +
    '</div>' +
    (weakest.length
      ? '<div class="rp-keep"><h2>Schwächste Seiten</h2><table class="rp-site"><thead><tr><th>Seite</th><th>Punkte</th><th>Status</th><th>Wichtigster Punkt</th></tr></thead>' +
        `<tbody>${weakest.map(pageRow).join('')}</tbody></table></div>`
      : '')
  );
}
