// Total and category scores, the verdict sentence and the to-do list of the most important open checks.

import { shortDate } from '../frame/format';
import { host } from '../frame/url';
import type { AnalysisResult, CatKey, Check, Score, Status } from './types';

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
