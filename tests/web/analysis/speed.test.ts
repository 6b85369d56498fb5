// @vitest-environment jsdom
// The speed test: query, reading the API's reply, the four checks and the speed card.

import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../../web/frame/net', async orig => ({ ...(await orig<object>()), net: vi.fn() }));
vi.mock('../../../web/frame/magic', () => ({ orvixMagic: vi.fn() }));

import { net, type FetchResult } from '../../../web/frame/net';
import { orvixMagic } from '../../../web/frame/magic';
import { S, newState } from '../../../web/frame/state';
import { store } from '../../../web/frame/store';
import { addSpeedChecks } from '../../../web/engine/checks';
import { PSI, speedTest } from '../../../web/analysis/pagespeed';
import { renderSpeed, runSpeed } from '../../../web/analysis/speed-card';
import { renderAnalyse } from '../../../web/analysis/view';
import type { AnalysisResult, Check, SpeedResult } from '../../../web/engine/types';
import { chk, loadPage, result } from './view-fixtures';

const netMock = vi.mocked(net);
const q = <T extends Element = HTMLElement>(sel: string) => document.querySelector<T>(sel)!;
const txt = (sel: string) => q(sel).textContent ?? '';

const reply = (body: unknown, status = 200): FetchResult => ({ ok: true, status, body: typeof body === 'string' ? body : JSON.stringify(body) });
const lighthouse = (perfScore: unknown, audits: Record<string, number>) => ({
  lighthouseResult: {
    categories: { performance: { score: perfScore } },
    audits: Object.fromEntries(Object.entries(audits).map(([k, v]) => [k, { id: k, numericValue: v, displayValue: '' }])),
  },
});
const sp = (over: Partial<SpeedResult> = {}): SpeedResult => ({ perf: 95, lcp: 1.2, cls: 0.01, tbt: 40, fcp: 0.8, ...over });
const speedOf = (c: Check[]) => c.filter(k => k.cat === 'speed').map(k => [k.id, k.status, k.found]);

beforeEach(() => {
  Object.assign(S, newState());
  localStorage.clear();
  loadPage();
  netMock.mockReset();
});

describe('speedTest', () => {
  it('asks the endpoint directly with the query in its order and without a key', async () => {
    netMock.mockResolvedValue(reply(lighthouse(0.9, {})));
    await speedTest('https://www.holzmann-tischlerei.de/küchen?a=1&b=2');
    const [addr, opts] = netMock.mock.calls[0];
    expect(opts).toEqual({ direct: true });
    expect(addr).toBe(PSI.base + '?url=https%3A%2F%2Fwww.holzmann-tischlerei.de%2Fk%C3%BCchen%3Fa%3D1%26b%3D2' +
      '&strategy=mobile&category=performance&locale=de');
    expect(PSI.base).toBe('https://www.googleapis.com/pagespeedonline/v5/runPagespeed');
  });

  it('adds the stored key last, form-encoded', async () => {
    store.set('psiKey', 'AIza Key+1');
    netMock.mockResolvedValue(reply(lighthouse(0.9, {})));
    await speedTest('https://a.de/');
    expect(netMock.mock.calls[0][0]).toMatch(/&locale=de&key=AIza\+Key%2B1$/);
  });

  it('in the desktop host takes the key from the keyring, not from local storage', async () => {
    const invoke = vi.fn(async (cmd: string, args: { name: string }) =>
      cmd === 'secret_get' && args.name === 'psiKey' ? { value: 'AIza-ring', kept: 'keyring' } : { kept: 'keyring' });
    vi.stubGlobal('__orvixIpc', { invoke });
    try {
      netMock.mockResolvedValue(reply(lighthouse(0.9, {})));
      await speedTest('https://a.de/');
      expect(netMock.mock.calls[0][0]).toMatch(/&locale=de&key=AIza-ring$/);
      expect(localStorage.getItem('or.psiKey')).toBeNull();
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('reads score and audits; absent audits are null, the score rounds, a null score is 0', async () => {
    netMock.mockResolvedValue(reply(lighthouse(0.675, {
      'largest-contentful-paint': 2540, 'cumulative-layout-shift': 0.057, 'total-blocking-time': 1234.4,
    }), 500));
    expect(await speedTest('https://a.de/')).toEqual({ perf: 68, lcp: 2.54, cls: 0.057, tbt: 1234.4, fcp: null });
    netMock.mockResolvedValue(reply(lighthouse(null, { 'first-contentful-paint': 900 })));
    expect(await speedTest('https://a.de/')).toEqual({ perf: 0, lcp: null, cls: null, tbt: null, fcp: 0.9 });
  });

  const OVERLOAD = 'Google ist gerade ausgelastet. In ein paar Minuten nochmal (oder kostenlosen Key in den Einstellungen eintragen).';
  it.each<[string, FetchResult, string]>([
    ['429 whatever the message', reply({ error: { code: 429, message: 'Quota exceeded for quota metric' } }, 429), OVERLOAD],
    ['an error object', reply({ error: { code: 500, message: 'Lighthouse returned error: NO_FCP.' } }, 500), 'Lighthouse returned error: NO_FCP.'],
    ['an error object without message', { ok: true, status: 400, body: '{"error":{"code":400}}' }, 'Tempo-Test fehlgeschlagen.'],
    ['no connection', { ok: false, error: 'Keine Verbindung. Bitte Internet prüfen.' }, 'Keine Verbindung. Bitte Internet prüfen.'],
    ['a body that is no JSON', reply('<html>Bad Gateway</html>', 502), 'Tempo-Test fehlgeschlagen.'],
    ['a reply without lighthouseResult', reply({ kind: 'pagespeedonline#result', id: 'x' }), 'Tempo-Test fehlgeschlagen.'],
  ])('fails on %s', async (_, r, msg) => {
    netMock.mockResolvedValue(r);
    await expect(speedTest('https://a.de/')).rejects.toThrow(msg);
  });
});

describe('addSpeedChecks', () => {
  it.each<[Partial<SpeedResult>, [string, string, string][]]>([
    [{ perf: 90, lcp: 2.5, cls: 0.1, tbt: 200 }, [['perf', 'ok', '90 von 100'], ['lcp', 'ok', '2,5 s'], ['cls', 'ok', '0,10'], ['tbt', 'ok', '200 ms blockiert']]],
    [{ perf: 89, lcp: 2.54, cls: 0.25, tbt: 600 }, [['perf', 'warn', '89 von 100'], ['lcp', 'warn', '2,5 s'], ['cls', 'warn', '0,25'], ['tbt', 'warn', '600 ms blockiert']]],
    [{ perf: 50, lcp: 4, cls: 0.057, tbt: 1234.4 }, [['perf', 'warn', '50 von 100'], ['lcp', 'warn', '4,0 s'], ['cls', 'ok', '0,06'], ['tbt', 'bad', '1.234 ms blockiert']]],
    [{ perf: 49, lcp: 4.01, cls: 0.2501, tbt: 600.4 }, [['perf', 'bad', '49 von 100'], ['lcp', 'bad', '4,0 s'], ['cls', 'bad', '0,25'], ['tbt', 'bad', '600 ms blockiert']]],
    [{ perf: 0, lcp: null, cls: null, tbt: null }, [['perf', 'bad', '0 von 100']]],
  ])('rates %j on the unrounded values', (speed, want) => {
    const res = result([chk('tech', 'a', 'ok')], { speed: sp(speed) });
    addSpeedChecks(res);
    expect(speedOf(res.checks)).toEqual(want);
  });

  it('puts weights, texts and no Auto-Fix on the checks and scores the result again', () => {
    const res = result([chk('tech', 'a', 'ok', { w: 10 })], { speed: sp({ perf: 49, lcp: 1, cls: 0.01, tbt: 10 }) });
    addSpeedChecks(res);
    const perf = res.checks.find(c => c.id === 'perf')!;
    expect(perf).toEqual({
      cat: 'speed', id: 'perf', w: 8, status: 'bad', title: 'Tempo-Punktzahl (Handy)', found: '49 von 100',
      fix: 'Bilder verkleinern (WebP), Videos nicht automatisch laden, unnötige Skripte entfernen.',
      gain: 'Google nutzt das Tempo direkt für das Ranking (Core Web Vitals).',
    });
    expect(res.checks.filter(c => c.cat === 'speed').map(c => c.w)).toEqual([8, 4, 3, 3]);
    // 10 of tech plus 10 of 18 in speed: 20 / 28.
    expect(res.cats).toEqual({ tech: 100, speed: 56 });
    expect(res.score).toBe(71);
  });

  it('replaces its checks when called again, and removes them when the speed is gone', () => {
    const res = result([chk('tech', 'a', 'ok'), chk('social', 'b', 'warn')], { speed: sp() });
    addSpeedChecks(res);
    res.speed = sp({ perf: 10, lcp: null });
    addSpeedChecks(res);
    expect(res.checks.map(c => c.id)).toEqual(['a', 'b', 'perf', 'cls', 'tbt']);
    expect(res.checks.find(c => c.id === 'perf')!.status).toBe('bad');
    res.speed = null;
    addSpeedChecks(res);
    expect(res.checks.map(c => c.id)).toEqual(['a', 'b']);
    expect(res.cats.speed).toBeUndefined();
  });
});

describe('renderSpeed', () => {
  it('without a result: heading, hint and the start button with particles', () => {
    S.res = result([chk('tech', 'a', 'ok')]);
    renderSpeed();
    expect(txt('#speedCard h3')).toBe('Tempo am Handy');
    expect(txt('#speedCard .muted')).toBe('Echter Ladetest über Google (dauert ca. 20–40 Sekunden, kostenlos).');
    const btn = q<HTMLButtonElement>('#speedCard .magic.full > button.mbtn#speedBtn');
    expect(btn.textContent).toBe('Tempo testen');
    expect(vi.mocked(orvixMagic)).toHaveBeenCalledWith(btn);
  });

  it.each<[Partial<SpeedResult>, string, string, string[]]>([
    [{ perf: 90 }, '#6EE7A8', 'Schnell.', ['1,2 s', '0,01', '0,8 s', '40 ms']],
    [{ perf: 85 }, '#6EE7A8', 'Mittelmäßig – da geht mehr.', ['1,2 s', '0,01', '0,8 s', '40 ms']],
    [{ perf: 50, lcp: 2.54, tbt: 1234.4 }, '#FF8A8A', 'Mittelmäßig – da geht mehr.', ['2,5 s', '0,01', '0,8 s', '1.234 ms']],
    [{ perf: 49, fcp: null, lcp: null }, '#FF8A8A', 'Langsam – kostet Rankings und Besucher.', ['–', '0,01', '–', '40 ms']],
  ])('with %j: ring %s, verdict and the four cells', (over, colour, verdict, values) => {
    S.res = result([chk('tech', 'a', 'ok')], { speed: sp(over) });
    renderSpeed();
    expect(txt('#speedCard h3')).toBe('Tempo am Handy Google PageSpeed');
    expect(q('#speedCard h3 span.sp.muted')).not.toBeNull();
    expect(q('#speedCard .ring circle:last-child').getAttribute('stroke')).toBe(colour);
    expect(txt('#speedCard .ring .n b')).toBe(String(over.perf));
    expect(txt('#speedCard .score > .muted')).toBe(verdict);
    const cells = [...document.querySelectorAll('#speedCard .speed > div')];
    expect(cells.map(c => c.querySelector('b')!.textContent)).toEqual(values);
    expect(cells.map(c => c.querySelector('small')!.textContent)).toEqual(['Hauptinhalt sichtbar', 'Layout-Sprünge', 'Erster Inhalt', 'Blockiert']);
    expect(q('#speedBtn')).toBeNull();
  });
});

describe('runSpeed', () => {
  const pending = () => {
    let answer!: (r: FetchResult) => void;
    netMock.mockReturnValue(new Promise<FetchResult>(r => { answer = r; }));
    return (r: FetchResult) => answer(r);
  };

  it('does nothing without a result', async () => {
    await runSpeed();
    expect(netMock).not.toHaveBeenCalled();
  });

  it('tests the final address, shows the running button, then the card, the checks and the toast', async () => {
    S.res = result([chk('tech', 'a', 'ok')], { url: 'https://www.holzmann-tischlerei.de/start' });
    renderAnalyse();
    // The history hears of the analysis again, now with its speed figures.
    const told: unknown[] = [];
    const listen = (e: Event) => told.push(structuredClone((e as CustomEvent).detail.speed));
    document.addEventListener('orvix:analysis', listen);
    const answer = pending();
    q('#speedBtn').click();
    const btn = q<HTMLButtonElement>('#speedBtn');
    expect(btn.disabled).toBe(true);
    expect(btn.textContent).toBe('Google testet … (bis 40 s)');
    expect(q('#loading').hidden).toBe(true);
    await vi.waitFor(() => expect(netMock).toHaveBeenCalled()); // after the key was read
    expect(String(netMock.mock.calls[0][0])).toContain('url=https%3A%2F%2Fwww.holzmann-tischlerei.de%2Fstart&');
    answer(reply(lighthouse(0.42, { 'largest-contentful-paint': 5000 })));
    await vi.waitFor(() => expect(txt('#toast')).toBe('Tempo-Test fertig.'));
    expect(S.res!.speed).toEqual({ perf: 42, lcp: 5, cls: null, tbt: null, fcp: null });
    expect(speedOf(S.res!.checks)).toEqual([['perf', 'bad', '42 von 100'], ['lcp', 'bad', '5,0 s']]);
    expect(txt('#speedCard .ring .n b')).toBe('42');
    expect(document.querySelectorAll('#todo > li')).toHaveLength(2);
    expect(told).toEqual([S.res!.speed]);
    document.removeEventListener('orvix:analysis', listen);
  });

  it('on failure enables the button again and leaves result, checks and score alone', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    S.res = result([chk('tech', 'a', 'warn')]);
    renderAnalyse();
    const before = JSON.stringify(S.res);
    netMock.mockResolvedValue(reply({ error: { code: 429, message: 'x' } }, 429));
    await runSpeed();
    const btn = q<HTMLButtonElement>('#speedBtn');
    expect([btn.disabled, btn.textContent]).toEqual([false, 'Nochmal']);
    expect(txt('#toast')).toMatch(/^Google ist gerade ausgelastet/);
    // The card keeps the reason after the toast has gone.
    expect(txt('#speedErr')).toMatch(/^Tempo-Test fehlgeschlagen\. Google ist gerade ausgelastet/);
    expect(JSON.stringify(S.res)).toBe(before);
    vi.advanceTimersByTime(4999);
    expect(q('#toast').hidden).toBe(false);
    vi.advanceTimersByTime(1);
    expect(q('#toast').hidden).toBe(true);
    renderAnalyse();
    expect(txt('#speedErr')).toMatch(/Google ist gerade ausgelastet/);
    vi.useRealTimers();
  });

  it('„Nochmal“ clears the failure while it runs; a new analysis shows the plain button', async () => {
    S.res = result([chk('tech', 'a', 'warn')]);
    renderAnalyse();
    netMock.mockResolvedValue(reply({}, 500));
    await runSpeed();
    expect(txt('#speedErr')).toBe('Tempo-Test fehlgeschlagen.');
    const answer = pending();
    q('#speedBtn').click();
    expect(document.querySelector('#speedErr')).toBeNull();
    expect(txt('#speedBtn')).toBe('Google testet … (bis 40 s)');
    answer(reply(lighthouse(0.7, {})));
    await vi.waitFor(() => expect(txt('#toast')).toBe('Tempo-Test fertig.'));
    expect(txt('#speedCard .ring .n b')).toBe('70');

    // Each new analysis is made a minute after the one before.
    S.res = result([chk('tech', 'b', 'warn')], { at: S.res.at + 60_000 });
    renderAnalyse();
    netMock.mockResolvedValue(reply({}, 500));
    await runSpeed();
    S.res = result([chk('tech', 'c', 'warn')], { at: S.res.at + 60_000 });
    renderAnalyse();
    expect([document.querySelector('#speedErr'), txt('#speedBtn')]).toEqual([null, 'Tempo testen']);
  });

  it('the view drawn again while the test runs (a filter click) keeps the running button; a second click starts nothing', async () => {
    S.res = result([chk('tech', 'a', 'ok')]);
    renderAnalyse();
    const answer = pending();
    q('#speedBtn').click();
    renderAnalyse();
    const btn = q<HTMLButtonElement>('#speedBtn');
    expect([btn.disabled, btn.textContent]).toEqual([true, 'Google testet … (bis 40 s)']);
    await runSpeed();
    expect(netMock).toHaveBeenCalledTimes(1);
    answer(reply(lighthouse(0.8, {})));
    await vi.waitFor(() => expect(txt('#toast')).toBe('Tempo-Test fertig.'));
    expect(txt('#speedCard .ring .n b')).toBe('80');
  });

  it('a result that replaced the tested one while it ran keeps no speed data and its button', async () => {
    const first = result([chk('tech', 'a', 'ok')]);
    S.res = first;
    renderAnalyse();
    const answer = pending();
    const run = runSpeed();
    const second = result([chk('tech', 'b', 'warn')], { at: first.at + 1000 });
    S.res = second;
    renderAnalyse();
    expect(q<HTMLButtonElement>('#speedBtn').disabled).toBe(false);
    answer(reply(lighthouse(0.99, {})));
    await run;
    expect(first.speed?.perf).toBe(99);
    expect(second.speed).toBeNull();
    expect(second.checks.map(c => c.id)).toEqual(['b']);
    expect(txt('#speedBtn')).toBe('Tempo testen');
  });

  it('the same analysis re-scored for another term while the test runs keeps the running button, takes the figures and is announced', async () => {
    const first = result([chk('tech', 'a', 'ok')]);
    S.res = first;
    renderAnalyse();
    const told: AnalysisResult[] = [];
    const listen = (e: Event) => told.push((e as CustomEvent).detail);
    document.addEventListener('orvix:analysis', listen);
    const answer = pending();
    const run = runSpeed();
    // What the comparison does for a new term: a new result of the same analysis.
    const rescored: AnalysisResult = { ...first, kw: 'Tischler', checks: [chk('kw', 'kwTitle', 'bad')] };
    S.res = rescored;
    renderAnalyse();
    const btn = q<HTMLButtonElement>('#speedBtn');
    expect([btn.disabled, btn.textContent]).toEqual([true, 'Google testet … (bis 40 s)']);
    answer(reply(lighthouse(0.3, {})));
    await run;
    document.removeEventListener('orvix:analysis', listen);
    expect(S.res).toBe(rescored);
    expect(rescored.speed?.perf).toBe(30);
    expect(rescored.checks.map(c => c.id)).toEqual(['kwTitle', 'perf']);
    expect(told).toEqual([rescored]);
    expect(txt('#speedCard .ring .n b')).toBe('30');
  });
});
