// Analysis results for the comparison tests, built on the record on which every check passes.
import { runChecks } from '../../../web/engine/checks';
import { scoreOf } from '../../../web/engine/score';
import type { AnalysisResult, PageRecord } from '../../../web/engine/types';
import type { SerpEntry, SerpState } from '../../../web/competition/types';
import { goodRecord } from '../analysis/record';

/** A result for `url` whose record differs from the good one in `over`; `score` may be forced. */
export function site(url: string, over: Partial<PageRecord> = {}, score?: number): AnalysisResult {
  const d = goodRecord({ url, ...over });
  const checks = runChecks(d);
  const sc = scoreOf(checks);
  return { url, at: 0, kw: d.kw, d, checks, ...sc, score: score ?? sc.score, speed: null };
}

export function entry(pos: number, link: string, title = 'Titel ' + pos): SerpEntry {
  return { pos, title, link, host: new URL(link).hostname.replace(/^www\./, '') };
}

export function serpOf(list: SerpEntry[], mine: number | null = null, me = ''): SerpState {
  return { kw: 'Fotograf Bielefeld', list, mine, me };
}
