// The history's section of the customer report: the first and the latest score of the analysed
// page with their dates and the checks fixed since then. Markup only; the report decides where it goes.

import { esc, longDate } from '../frame/format';
import type { Progress } from './changes';

/** The section "Fortschritt", or nothing without an earlier analysis. */
export function progressReportHtml(p: Progress | null | undefined): string {
  if (!p) return '';
  const fixed = p.fixed.length
    ? `<p>Seitdem behoben:</p><ul class="rp-fixed">${p.fixed.map(t => `<li><span class="st ok"></span>${esc(t)}</li>`).join('')}</ul>`
    : '<p>Seitdem wurde noch kein Prüfpunkt ganz behoben.</p>';
  const note = p.speedOnly
    ? `<p><small>${p.speedOnly === 'now' ? 'Nur die letzte' : 'Nur die erste'} Prüfung hat einen Tempo-Test – beide Punktzahlen zählen nur die Prüfungen, die beide haben.</small></p>`
    : p.shared ? '<p><small>Beide Punktzahlen zählen nur die Prüfungen, die beide haben.</small></p>' : '';
  return (
    '<div class="rp-keep"><h2>Fortschritt</h2>' +
      `<p>Seite ${esc(p.page)}</p>` +
      `<p>Erste Prüfung am ${esc(longDate(p.first.at))}: <b>${p.first.score}</b> Punkte · ` +
      `Letzte Prüfung am ${esc(longDate(p.latest.at))}: <b>${p.latest.score}</b> Punkte</p>` +
      note +
      fixed +
    '</div>'
  );
}
