// What the competitors do better: short sentences from the compared sites, own site first.
// Each rule is tested in table order and adds its text when it holds.

import type { AnalysisResult } from '../engine/types';
import { kwHit } from '../engine/text';
import { esc, nf } from '../frame/format';
import { host } from '../frame/url';
import { hasSchema } from './metrics';
import type { SerpState } from './types';

export interface Insight {
  /** Markup: bold parts, outside values escaped. */
  text: string;
  /** Only the "Stark" fallback is positive. */
  good: boolean;
}

export const NO_RIVALS = 'Keine Konkurrenz-Seite war erreichbar.';
export const STRONG =
  'Stark: Bei den messbaren Punkten bist du mindestens gleichauf mit der Konkurrenz. Jetzt zählen Inhalte, Bewertungen und Verlinkungen.';

interface Ctx {
  own: AnalysisResult;
  rivals: AnalysisResult[];
  serp: SerpState | null;
  /** Mean over the competitors, rounded (halves up). */
  avg: (f: (s: AnalysisResult) => number) => number;
  /** Fraction of the competitors that fulfil a condition. */
  share: (f: (s: AnalysisResult) => boolean) => number;
}

const words = (s: AnalysisResult) => s.d.words;
const h2 = (s: AnalysisResult) => s.d.h2.length;
const internal = (s: AnalysisResult) => s.d.links.internal;
const ms = (s: AnalysisResult) => s.d.ms;

// prettier-ignore
const RULES: Array<(c: Ctx) => string | null> = [
  ({ own, avg }) => {
    const a = avg(words), o = own.d.words;
    return a > 1.3 * o && a - o > 150
      ? `Mehr Text: Die Konkurrenz hat im Schnitt <b>${nf(a)} Wörter</b>, du <b>${nf(o)}</b>. Schreib mehr über deine Leistungen, Ablauf, Preise und häufige Fragen.`
      : null;
  },
  ({ own, avg }) => {
    const a = avg(h2), o = h2(own);
    return a > o + 2 ? `Bessere Gliederung: im Schnitt <b>${a} Zwischenüberschriften</b>, bei dir <b>${o}</b>.` : null;
  },
  ({ own, share }) =>
    own.kw && share(s => kwHit(s.d.title, own.kw) === 2) >= 0.5 && kwHit(own.d.title, own.kw) < 2
      ? `Die meisten haben <b>„${esc(own.kw)}“ im Seitentitel</b> – du nicht. Das ist der wichtigste Hebel.`
      : null,
  ({ own, share }) =>
    share(hasSchema) >= 0.5 && !hasSchema(own)
      ? 'Die Konkurrenz nutzt <b>strukturierte Daten</b> (Firmen-Infos für Google), du noch nicht.'
      : null,
  ({ own, avg }) => {
    const a = avg(internal), o = internal(own);
    return a > 1.5 * o && a - o > 5 ? `Mehr interne Links: im Schnitt <b>${a}</b>, bei dir <b>${o}</b>. Unterseiten besser verlinken.` : null;
  },
  ({ own, avg }) => {
    const a = avg(ms), o = ms(own);
    return o > 1.6 * a && o - a > 300 ? `Deine Seite antwortet langsamer (<b>${nf(o)} ms</b> statt ${nf(a)} ms im Schnitt).` : null;
  },
  ({ own, share }) =>
    share(s => !!s.d.desc) >= 0.5 && !own.d.desc ? 'Fast alle haben eine <b>Meta-Beschreibung</b> – dir fehlt sie.' : null,
  ({ own, share }) =>
    share(s => !!s.d.og.image) >= 0.5 && !own.d.og.image ? 'Die Konkurrenz hat ein <b>Vorschaubild für Social Media</b>.' : null,
  ({ own, rivals }) => {
    // The first of equal scores wins: reduce keeps the earlier one on a tie.
    const top = rivals.reduce((a, b) => (b.score > a.score ? b : a));
    return top.score > own.score
      ? `<b>${esc(host(top.url))}</b> hat technisch die beste Seite (${top.score} Punkte, du ${own.score}).`
      : null;
  },
  ({ serp }) =>
    serp && serp.mine !== null && serp.mine > 10
      ? 'Tipp: Für Seite 1 zählen neben der Technik vor allem <b>Inhalte</b> und <b>Verlinkungen von anderen Seiten</b> (z. B. Branchenverzeichnisse, Partner, Presse) und ein gepflegtes <b>Google-Unternehmensprofil</b>.'
      : null,
];

/** The insights for the compared sites (own first, then the competitors that succeeded). */
export function insights(sites: AnalysisResult[], serp: SerpState | null): Insight[] {
  const [own, ...rivals] = sites;
  if (!own || rivals.length === 0) return [{ text: NO_RIVALS, good: false }];
  const n = rivals.length;
  const ctx: Ctx = {
    own,
    rivals,
    serp,
    avg: f => Math.round(rivals.reduce((sum, s) => sum + f(s), 0) / n),
    share: f => rivals.filter(f).length / n,
  };
  const out: Insight[] = [];
  for (const rule of RULES) {
    const text = rule(ctx);
    if (text) out.push({ text, good: false });
  }
  return out.length ? out : [{ text: STRONG, good: true }];
}
