// Euros per US dollar for the cost estimate: cached for 6 hours under "fx", fetched through the
// companion service, and never failing – a stale rate or 0.92 is good enough for an estimate.

import { callService } from '../frame/net';
import { store } from '../frame/store';

export const FX_FRESH_MS = 6 * 60 * 60 * 1000;
export const FALLBACK_RATE = 0.92;

interface FxCache {
  eur: number;
  t: number;
}

const usable = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v) && v > 0;

function cached(): FxCache | null {
  const c = store.get<unknown>('fx', null);
  if (typeof c !== 'object' || c === null) return null;
  const { eur, t } = c as Record<string, unknown>;
  return usable(eur) && typeof t === 'number' && Number.isFinite(t) ? { eur, t } : null;
}

/** The rate in a reply of the action fx: `eur`, else `rates.EUR`; 0 or no number is no rate. */
export function rateOf(reply: unknown): number | null {
  if (typeof reply !== 'object' || reply === null) return null;
  const r = reply as Record<string, unknown>;
  if (usable(r.eur)) return r.eur;
  const rates = r.rates;
  if (typeof rates === 'object' && rates !== null && usable((rates as Record<string, unknown>).EUR)) {
    return (rates as Record<string, number>).EUR;
  }
  return null;
}

export async function eurRate(): Promise<number> {
  const c = cached();
  const now = Date.now();
  // A time stamp from the future (clock set back) is not taken as fresh.
  if (c && now - c.t >= 0 && now - c.t < FX_FRESH_MS) return c.eur;
  try {
    const rate = rateOf(await callService('?a=fx'));
    if (rate !== null) {
      store.set('fx', { eur: rate, t: now });
      return rate;
    }
  } catch {
    /* no rate: the estimate takes the stale one or the fallback */
  }
  return c ? c.eur : FALLBACK_RATE;
}
