// The PageSpeed Insights call: one mobile run of an address, read into a SpeedResult.

import { net, jparse } from '../frame/net';
import { getSecret } from '../frame/secrets';
import type { SpeedResult } from '../engine/types';

/** The runPagespeed endpoint; tests point `base` at a local stand-in. */
export const PSI = { base: 'https://www.googleapis.com/pagespeedonline/v5/runPagespeed' };

const OVERLOAD = 'Google ist gerade ausgelastet. In ein paar Minuten nochmal (oder kostenlosen Key in den Einstellungen eintragen).';
/** The message of a test that failed without a reason of its own. */
export const SPEED_FAILED = 'Tempo-Test fehlgeschlagen.';

function isObj(v: unknown): v is Record<string, any> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/** numericValue of one audit, scaled; null when the audit (or a usable number) is missing. */
function audit(audits: unknown, name: string, scale = 1): number | null {
  if (!isObj(audits) || !isObj(audits[name])) return null;
  const v = audits[name].numericValue;
  return typeof v === 'number' && Number.isFinite(v) ? v / scale : null;
}

/** Runs one mobile test of the address; fails with a German message. */
export async function speedTest(url: string): Promise<SpeedResult> {
  const q = new URLSearchParams();
  q.append('url', url);
  q.append('strategy', 'mobile');
  q.append('category', 'performance');
  q.append('locale', 'de');
  const key = await getSecret('psiKey');
  if (key !== '') q.append('key', key);

  const r = await net(PSI.base + '?' + q.toString(), { direct: true });
  const reply = r && r.ok ? jparse(r.body ?? '') : null;
  if (!isObj(reply) || !isObj(reply.lighthouseResult)) {
    const err = isObj(reply) && isObj(reply.error) ? reply.error : null;
    if (err && Number(err.code) === 429) throw new Error(OVERLOAD);
    // A hostile or empty error object still needs a readable message.
    if (err && typeof err.message === 'string' && err.message.trim() !== '') throw new Error(err.message);
    if (r && r.error) throw new Error(r.error);
    throw new Error(SPEED_FAILED);
  }

  const lh = reply.lighthouseResult;
  const perfCat = isObj(lh.categories) && isObj(lh.categories.performance) ? lh.categories.performance : null;
  const score = perfCat && typeof perfCat.score === 'number' && Number.isFinite(perfCat.score) ? perfCat.score : 0;
  return {
    perf: Math.round(score * 100),
    lcp: audit(lh.audits, 'largest-contentful-paint', 1000),
    cls: audit(lh.audits, 'cumulative-layout-shift'),
    tbt: audit(lh.audits, 'total-blocking-time'),
    fcp: audit(lh.audits, 'first-contentful-paint', 1000),
  };
}
