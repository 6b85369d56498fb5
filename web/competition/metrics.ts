// The measures of the competitor comparison, one row each: label, value rule, better direction,
// display form. The comparison table and the customer report both read this one table.

import type { AnalysisResult } from '../engine/types';
import { kwHit } from '../engine/text';
import { nf } from '../frame/format';
import { host } from '../frame/url';
import type { SerpState } from './types';

export type Better = 'higher' | 'lower' | 'none';

export interface Metric {
  label: string;
  /** The site's value, or null when it has none. */
  value: (site: AnalysisResult, serp: SerpState | null) => number | null;
  better: Better;
  /** Display form of an existing value (plain text; escape before markup). */
  show: (v: number) => string;
}

/** Shown for a value that does not exist. */
export const NONE = '–';

const num = (v: number): string => String(v);
const yesNo = (v: number): string => (v ? '✓' : '✗');

// prettier-ignore
export const METRICS: readonly Metric[] = [
  { label: 'Punktzahl',             better: 'higher', show: num,
    value: s => s.score },
  { label: 'Google-Platz',          better: 'lower',  show: v => (v > 100 ? '100+' : num(v)),
    // Exact host match: a subdomain of the site is another site here.
    value: (s, serp) => (serp ? serp.list.find(e => e.host === host(s.url))?.pos ?? 101 : null) },
  { label: 'Suchbegriff im Titel',  better: 'higher', show: v => (v === 2 ? '✓' : v === 1 ? 'teilweise' : '✗'),
    value: s => (s.kw ? kwHit(s.d.title, s.kw) : null) },
  { label: 'Wörter',                better: 'higher', show: nf,
    value: s => s.d.words },
  { label: 'Zwischenüberschriften', better: 'higher', show: num,
    value: s => s.d.h2.length },
  { label: 'Interne Links',         better: 'higher', show: num,
    value: s => s.d.links.internal },
  { label: 'Bilder ohne Alt-Text',  better: 'lower',  show: num,
    value: s => s.d.imgNoAlt.length },
  { label: 'Strukturierte Daten',   better: 'higher', show: yesNo,
    value: s => (hasSchema(s) ? 1 : 0) },
  { label: 'Meta-Beschreibung',     better: 'none',   show: v => (v ? `${v} Zeichen` : '✗'),
    value: s => s.d.desc?.length ?? 0 },
  { label: 'Server-Antwort',        better: 'lower',  show: v => nf(v) + ' ms',
    value: s => s.d.ms },
  { label: 'HTTPS',                 better: 'higher', show: yesNo,
    value: s => (s.d.https ? 1 : 0) },
];

export function hasSchema(s: AnalysisResult): boolean {
  return s.d.schema.length > 0 || s.d.microdata > 0;
}

/** The display form of a value, "–" when there is none. */
export function display(m: Metric, v: number | null): string {
  return v === null ? NONE : m.show(v);
}

export type Mark = 'best' | 'worst' | null;

/**
 * Best and worst per site, for one measure's values in site order. Nothing is marked when the
 * measure has no direction or every existing value is the same; ties share the mark.
 */
export function marks(better: Better, values: Array<number | null>): Mark[] {
  const have = values.filter((v): v is number => v !== null);
  if (better === 'none' || have.length === 0) return values.map(() => null);
  const hi = Math.max(...have);
  const lo = Math.min(...have);
  if (hi === lo) return values.map(() => null);
  const best = better === 'higher' ? hi : lo;
  const worst = better === 'higher' ? lo : hi;
  return values.map(v => (v === best ? 'best' : v === worst ? 'worst' : null));
}
