// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { eurRate, FX_FRESH_MS, rateOf } from '../../../web/competition/rate';
import { store } from '../../../web/frame/store';

const NOW = Date.UTC(2026, 0, 5, 9, 7);
const HOUR = 3_600_000;
let replies: Array<() => Promise<Response>>;
const fetchMock = vi.fn((_url: RequestInfo | URL, _init?: RequestInit) => (replies.shift() ?? (() => Promise.reject(new TypeError('offline'))))());
const json = (v: unknown, status = 200) => () => Promise.resolve(new Response(JSON.stringify(v), { status }));

beforeEach(() => {
  localStorage.clear();
  replies = [];
  fetchMock.mockClear();
  vi.stubGlobal('fetch', fetchMock);
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOW);
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('eurRate', () => {
  it.each([
    ['5 h old: used, no request', { eur: 0.9, t: NOW - 5 * HOUR }, [json({ eur: 0.95 })], 0.9, 0, { eur: 0.9, t: NOW - 5 * HOUR }],
    ['7 h old: fetched anew and stored', { eur: 0.9, t: NOW - 7 * HOUR }, [json({ eur: 0.95 })], 0.95, 1, { eur: 0.95, t: NOW }],
    ['exactly 6 h old counts as stale', { eur: 0.9, t: NOW - FX_FRESH_MS }, [json({ eur: 0.95 })], 0.95, 1, { eur: 0.95, t: NOW }],
    ['stale and the request fails: the stale rate', { eur: 0.9, t: NOW - 7 * HOUR }, [], 0.9, 1, { eur: 0.9, t: NOW - 7 * HOUR }],
    ['stale and the service answers 503 without a rate', { eur: 0.9, t: NOW - 7 * HOUR }, [json({ ok: false }, 503)], 0.9, 1, { eur: 0.9, t: NOW - 7 * HOUR }],
    ['no cache and failure: 0.92', null, [], 0.92, 1, null],
    ['a reply that is no JSON: 0.92', null, [() => Promise.resolve(new Response('<html>Fehler</html>', { status: 502 }))], 0.92, 1, null],
    ['a rate of 0 is ignored', null, [json({ eur: 0 })], 0.92, 1, null],
    ['rates.EUR when eur is missing', null, [json({ rates: { EUR: 0.93 } })], 0.93, 1, { eur: 0.93, t: NOW }],
    ['a cache from the future is not fresh', { eur: 0.9, t: NOW + 2 * HOUR }, [json({ eur: 0.95 })], 0.95, 1, { eur: 0.95, t: NOW }],
    ['a broken cache counts as none', { eur: 'viel', t: NOW }, [], 0.92, 1, { eur: 'viel', t: NOW }],
  ])('%s', async (_n, cache, answers, rate, requests, after) => {
    if (cache) store.set('fx', cache);
    replies = answers;
    expect(await eurRate()).toBe(rate);
    expect(fetchMock).toHaveBeenCalledTimes(requests);
    expect(store.get('fx', null)).toEqual(after);
  });

  it('asks the service with a plain GET of the action fx', async () => {
    replies = [json({ eur: 0.91 })];
    await eurRate();
    const [url, init] = fetchMock.mock.calls[0];
    expect(String(url)).toBe('/api/ranking?a=fx');
    expect(init?.method ?? 'GET').toBe('GET');
    expect(init?.body).toBeUndefined();
  });
});

describe('rateOf', () => {
  it.each([
    [{ eur: 0.91, rates: { EUR: 0.8 } }, 0.91],
    [{ eur: '0.91', rates: { EUR: 0.8 } }, 0.8],
    [{ eur: -1 }, null],
    [{ rates: 'EUR' }, null],
    [[0.9], null],
    [null, null],
  ])('%j → %s', (reply, want) => {
    expect(rateOf(reply)).toBe(want);
  });
});
