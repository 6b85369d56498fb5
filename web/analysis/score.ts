// Total and category scores, the verdict sentence and the to-do list of the most important open checks.

import { shortDate } from '../frame/format';
import { host } from '../frame/url';
import type { AnalysisResult, CatKey, Check, Score, Status } from './types';

export const STL: Record<Status, string> = { ok: 'Gut', warn: 'Verbessern', bad: 'Kritisch', info: 'Info' };

const CREDIT = 'Erstellt mit Orvix Ranking von KALMUNDO · kalmundo.de';

/** Weighted share of points; ok counts 1, warn 0.5, bad 0, info not at all. Halves round up. */
export function scoreOf(checks: Check[]): Score {
  let sum = 0;
  let max = 0;
  const per: Partial<Record<CatKey, { sum: number; max: number }>> = {};
  for (const c of checks) {
    if (c.status === 'info') continue;
    const v = c.status === 'ok' ? 1 : c.status === 'warn' ? 0.5 : 0;
    const p = (per[c.cat] ??= { sum: 0, max: 0 });
    p.sum += v * c.w;
    p.max += c.w;
    sum += v * c.w;
    max += c.w;
  }
  const cats: Record<string, number> = {};
  for (const [k, p] of Object.entries(per) as [CatKey, { sum: number; max: number }][]) {
    cats[k] = p.max ? Math.round(p.sum / p.max * 100) : 0;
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
