// Total and category scores, the verdict sentence and the to-do list of the most important open checks.

import { shortDate } from '../frame/format';
import { host } from '../frame/url';
import type { AnalysisResult, CatKey, Check, PageRecord, Score, Status } from './types';

export const STL: Record<Status, string> = { ok: 'Gut', warn: 'Verbessern', bad: 'Kritisch', info: 'Info' };

const CREDIT = 'Erstellt mit Orvix Ranking von KALMUNDO · kalmundo.de';

/** Per category the points reached and possible; ok counts 1, warn 0.5, bad 0, info not at all. */
export function points(checks: Check[]): Partial<Record<CatKey, [number, number]>> {
  const per: Partial<Record<CatKey, [number, number]>> = {};
  for (const c of checks) {
    if (c.status === 'info') continue;
    const p = (per[c.cat] ??= [0, 0]);
    p[0] += (c.status === 'ok' ? 1 : c.status === 'warn' ? 0.5 : 0) * c.w;
    p[1] += c.w;
  }
  return per;
}

/** Weighted share of points, total and per category. Halves round up. */
export function scoreOf(checks: Check[]): Score {
  let sum = 0;
  let max = 0;
  const cats: Record<string, number> = {};
  for (const [k, [s, m]] of Object.entries(points(checks)) as [CatKey, [number, number]][]) {
    cats[k] = m ? Math.round(s / m * 100) : 0;
    sum += s;
    max += m;
  }
  return { score: max ? Math.round(sum / max * 100) : 0, cats };
}

/**
 * Answers other than 200 (after redirects) that are no page to optimise, by status code: what the
 * user is told instead of a score. The status check still judges them like any other answer.
 */
const NO_PAGE: { from: number; to: number; text: string }[] = [
  { from: 404, to: 404, text: 'Diese Seite gibt es nicht' },
  { from: 410, to: 410, text: 'Diese Seite gibt es nicht mehr' },
  { from: 401, to: 401, text: 'Diese Seite ist nur mit Anmeldung zu sehen' },
  { from: 403, to: 403, text: 'Diese Seite ist gesperrt' },
  { from: 500, to: 599, text: 'Der Server meldet einen Fehler' },
  { from: 300, to: 399, text: 'Diese Adresse leitet nur weiter' },
];
const NO_PAGE_OTHER = 'Diese Seite ist nicht abrufbar';

/** Why the analysed address is no page to score or improve, or null when it answered with 200. */
export function missingPage(d: Pick<PageRecord, 'status'>): string | null {
  if (d.status === 200) return null;
  const row = NO_PAGE.find(r => d.status >= r.from && d.status <= r.to);
  return `${row?.text ?? NO_PAGE_OTHER} (Antwort-Code ${d.status})`;
}

/** Open checks, bad before warn, heavier first, catalogue order otherwise; at most eight. */
export function todos(res: Pick<AnalysisResult, 'checks'>): Check[] {
  const rank = (c: Check) => (c.status === 'bad' ? 0 : 1);
  return res.checks
    .filter(c => c.status === 'bad' || c.status === 'warn')
    .sort((a, b) => rank(a) - rank(b) || b.w - a.w)
    .slice(0, 8);
}

/** The step list as plain text for the clipboard. */
export function todoText(res: Pick<AnalysisResult, 'url' | 'at' | 'checks'>): string {
  const steps = todos(res).map((c, i) => i + 1 + '. ' + c.title + ': ' + c.fix + ' – bringt: ' + c.gain);
  return ['Orvix Ranking – Schritte für ' + host(res.url) + ' (' + shortDate(res.at) + ')', '', steps.join('\n'), '', CREDIT].join('\n');
}

export function verdict(score: number): string {
  if (score >= 85) return 'Sehr gut – jetzt geht es um Feinschliff und Inhalte.';
  if (score >= 70) return 'Solide Basis, aber es gibt klare Baustellen.';
  if (score >= 50) return 'Ausbaufähig – hier liegt viel Potenzial.';
  return 'Kritisch – Google hat es mit dieser Seite schwer.';
}
