// @vitest-environment jsdom
// The analysis view against the page's real markup, with constructed results.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../../web/analysis/probe', () => ({ analyze: vi.fn() }));
vi.mock('../../../web/frame/magic', () => ({ orvixMagic: vi.fn() }));

import { analyze } from '../../../web/analysis/probe';
import { S, newState } from '../../../web/frame/state';
import { store } from '../../../web/frame/store';
import { setTab } from '../../../web/frame/ui';
import { todoText } from '../../../web/engine/score';
import { chkHtml, ringSvg } from '../../../web/analysis/markup';
import { copyTodos, go, initAnalyse, renderAnalyse } from '../../../web/analysis/view';
import type { Check } from '../../../web/engine/types';
import { chk, loadPage, record, result } from './view-fixtures';

const analyzeMock = vi.mocked(analyze);
const q = <T extends Element = HTMLElement>(sel: string) => document.querySelector<T>(sel)!;
const txt = (sel: string) => q(sel).textContent ?? '';
const ids = () => [...document.querySelectorAll('#checks details')].map(d => d.querySelector('.ti')!.textContent);

function show(checks: Check[], over = {}) {
  S.res = result(checks, over);
  renderAnalyse();
}

// One check of each status per category, plus an info check.
const MIXED: Check[] = [
  chk('tech', 'a', 'ok'), chk('tech', 'b', 'bad'), chk('content', 'c', 'warn'),
  chk('content', 'd', 'info'), chk('social', 'e', 'ok'), chk('social', 'f', 'warn'),
];

beforeEach(() => {
  Object.assign(S, newState());
  localStorage.clear();
  loadPage();
  initAnalyse();
  analyzeMock.mockReset();
});
afterEach(() => vi.useRealTimers());

describe('renderAnalyse', () => {
  it('does nothing before the first result, then swaps the empty state for the result', () => {
    renderAnalyse();
    expect(q('#aRes').hidden).toBe(true);
    expect(q<HTMLButtonElement>('#copyBtn').disabled).toBe(true);
    show(MIXED);
    expect(q('#aEmpty').hidden).toBe(true);
    expect(q('#aRes').hidden).toBe(false);
    expect(q<HTMLButtonElement>('#copyBtn').disabled).toBe(false);
    expect(q<HTMLButtonElement>('#pdfBtn').disabled).toBe(false);
  });

  it('offers „Alle Seiten prüfen“ beside the score; it starts the site audit in the site card', () => {
    show(MIXED);
    expect(txt('#scoreCard #siteGoTop')).toBe('Alle Seiten prüfen');
    q('#siteGoTop').click();
    expect(S.site?.run).toBeTruthy();
    expect(document.activeElement?.id).toBe('siteStop');
    S.site!.run!.ctl.abort();
  });

  it('counts bad, warn and ok in the score card and leaves info out', () => {
    show(MIXED);
    const tiles = [...document.querySelectorAll('#scoreCard .cnt > div')].map(d => d.textContent);
    expect(tiles).toEqual(['1Kritisch', '2Verbessern', '2Gut']);
  });

  it('shows host, German medium date, search term and verdict', () => {
    show(MIXED, { kw: 'Tischler Bielefeld', score: 71 });
    expect(txt('#scoreCard .dom')).toBe('holzmann-tischlerei.de');
    expect(txt('#scoreCard .when')).toBe('05.01.2026, 09:07 · „Tischler Bielefeld“');
    expect(txt('#scoreCard .verdict')).toBe('Solide Basis, aber es gibt klare Baustellen.');
    expect(txt('#scoreCard .ring .n')).toBe('71von 100');
  });

  it('without a search term shows nothing after the date and no bar for it', () => {
    show([chk('tech', 'a', 'ok'), chk('social', 'b', 'warn')]);
    expect(txt('#scoreCard .when')).toBe('05.01.2026, 09:07');
    const bars = [...document.querySelectorAll('#scoreCard .cat')].map(c => c.textContent);
    expect(bars).toEqual(['Technik100', 'Social & Lokal50']);
    expect([...document.querySelectorAll<HTMLElement>('#scoreCard .bar2 i')].map(i => i.style.width)).toEqual(['100%', '50%']);
  });

  it('orders category bars and check groups as CATS, whatever the order of the checks', () => {
    show([chk('social', 's', 'bad'), chk('kw', 'k', 'bad'), chk('tech', 't', 'bad'), chk('content', 'c', 'bad')], { kw: 'x' });
    expect([...document.querySelectorAll('#scoreCard .cat > span:first-child')].map(s => s.textContent))
      .toEqual(['Technik', 'Inhalt', 'Suchbegriff', 'Social & Lokal']);
    expect([...document.querySelectorAll('#checks .group h4')].map(h => h.textContent))
      .toEqual(['Technik', 'Inhalt', 'Suchbegriff', 'Social & Lokal']);
  });
});

describe('an address that answered with an error page', () => {
  const missing = (status: number) => result(MIXED, { kw: 'Tischler', d: record({ status }), score: 57 });

  it.each([
    [404, 'Diese Seite gibt es nicht (Antwort-Code 404)'],
    [410, 'Diese Seite gibt es nicht mehr (Antwort-Code 410)'],
    [503, 'Der Server meldet einen Fehler (Antwort-Code 503)'],
  ])('%i: says so plainly instead of a score, with no steps, preview, speed test or report', (status, said) => {
    S.res = missing(status);
    renderAnalyse();
    expect(txt('#scoreCard .verdict')).toBe(said);
    expect(q('#scoreCard').textContent).not.toContain('von 100');
    expect(q('#scoreCard').textContent).not.toContain('57');
    expect(document.querySelector('#scoreCard .ring, #scoreCard .cats .cat, #scoreCard #siteGoTop')).toBeNull();
    expect([...document.querySelectorAll('#todo li')].map(li => li.querySelector('b')!.textContent)).toEqual(['Keine Schritte']);
    expect(txt('#todo')).toContain(said);
    expect(q('#todo').textContent).not.toContain('Titel b');
    expect(q<HTMLButtonElement>('#copyBtn').disabled).toBe(true);
    expect(q<HTMLButtonElement>('#pdfBtn').disabled).toBe(true);
    expect(q('#copyBtn2').hidden).toBe(true);
    expect(q('#serpPrev').closest('section')!.hidden).toBe(true);
    expect(q('#speedCard').hidden).toBe(true);
    // The checks stay for those who look.
    expect(ids()).toEqual(['Titel b', 'Titel c', 'Titel f']);
  });

  it('the next page that answers with 200 gets its score, steps and cards back', () => {
    S.res = missing(404);
    renderAnalyse();
    show(MIXED, { score: 71 });
    expect(txt('#scoreCard .ring .n')).toBe('71von 100');
    expect(txt('#todo')).toContain('Titel b');
    expect(q<HTMLButtonElement>('#copyBtn').disabled).toBe(false);
    expect(q<HTMLButtonElement>('#pdfBtn').disabled).toBe(false);
    expect([q('#copyBtn2').hidden, q('#serpPrev').closest('section')!.hidden, q('#speedCard').hidden]).toEqual([false, false, false]);
  });

  it('is not announced, so the history keeps no score for it and no other tab takes it over', async () => {
    const heard: unknown[] = [];
    document.addEventListener('orvix:analysis', e => heard.push((e as CustomEvent).detail));
    analyzeMock.mockResolvedValue(missing(404));
    q<HTMLInputElement>('#url').value = 'holzmann-tischlerei.de/kontakt-alt';
    await go(new Event('submit', { cancelable: true }));
    expect(S.res?.d.status).toBe(404);
    expect(heard).toEqual([]);
  });

  it('copies no steps', async () => {
    const write = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: write }, configurable: true });
    S.res = missing(404);
    renderAnalyse();
    await copyTodos();
    expect(write).not.toHaveBeenCalled();
  });
});

describe('Google preview', () => {
  const title = (n: number) => 'T'.repeat(n);
  it.each([
    [62, title(62)],
    [63, title(60) + ' …'],
  ])('a title of %i characters', (n, shown) => {
    show(MIXED, { d: record({ title: title(n) }) });
    expect(txt('#serpPrev .t')).toBe(shown);
  });

  it.each([
    [158, 'd'.repeat(158)],
    [159, 'd'.repeat(155) + ' …'],
  ])('a description of %i characters', (n, shown) => {
    show(MIXED, { d: record({ desc: 'd'.repeat(n) }) });
    expect(txt('#serpPrev .d')).toBe(shown);
  });

  it.each([
    ['https://www.holzmann-tischlerei.de/', 'https://www.holzmann-tischlerei.de'],
    ['https://www.holzmann-tischlerei.de/a/b', 'https://www.holzmann-tischlerei.de › a › b'],
    ['https://www.holzmann-tischlerei.de/a/b/', 'https://www.holzmann-tischlerei.de › a › b'],
    ['https://www.holzmann-tischlerei.de/k%C3%BCchen/?x=1#oben', 'https://www.holzmann-tischlerei.de › k%C3%BCchen'],
    ['http://holzmann-tischlerei.de:8080//a', 'http://holzmann-tischlerei.de:8080 › a'],
  ])('address %s reads %s under the host', (url, line) => {
    show(MIXED, { url });
    expect(txt('#serpPrev .u small')).toBe(line);
    expect(txt('#serpPrev .u > div')).toBe('holzmann-tischlerei.de' + line);
  });

  it('asks the favicon service for the full host and drops the image when it fails', () => {
    show(MIXED, { url: 'https://www.holzmann-tischlerei.de/x' });
    const img = q<HTMLImageElement>('#serpPrev .u i img');
    expect(img.getAttribute('src')).toBe('https://www.google.com/s2/favicons?domain=www.holzmann-tischlerei.de&sz=32');
    expect(img.getAttribute('alt')).toBe('');
    img.dispatchEvent(new Event('error'));
    expect(q('#serpPrev .u i').children.length).toBe(0);
  });

  it.each([
    [null, 'Kein Titel – Google erfindet einen', null, 'Keine Beschreibung – Google nimmt irgendeinen Text von der Seite.'],
    ['', 'Kein Titel – Google erfindet einen', '', 'Keine Beschreibung – Google nimmt irgendeinen Text von der Seite.'],
  ])('a missing title (%j) and description are marked', (t, tMsg, d, dMsg) => {
    show(MIXED, { d: record({ title: t, desc: d }) });
    expect(txt('#serpPrev .t .miss')).toBe(tMsg);
    expect(txt('#serpPrev .d .miss')).toBe(dMsg);
  });
});

describe('ringSvg', () => {
  it.each([
    [100, '#6EE7A8'], [80, '#6EE7A8'], [79, '#FFC56B'], [55, '#FFC56B'], [54, '#FF8A8A'], [0, '#FF8A8A'],
  ])('%i draws %s', (v, colour) => {
    const svg = new DOMParser().parseFromString(ringSvg(v), 'image/svg+xml');
    const [track, arc] = [...svg.querySelectorAll('circle')];
    expect(svg.documentElement.getAttribute('viewBox')).toBe('0 0 96 96');
    expect(track.getAttribute('stroke')).toBe('rgba(255,255,255,.08)');
    expect(arc.getAttribute('stroke')).toBe(colour);
    const c = Number(arc.getAttribute('stroke-dasharray'));
    expect(c).toBeCloseTo(263.89, 2);
    // The visible arc covers v percent of the circle.
    expect(1 - Number(arc.getAttribute('stroke-dashoffset')) / c).toBeCloseTo(v / 100, 9);
  });
});

describe('steps', () => {
  it('lists the most important open checks with fix and gain', () => {
    show([chk('tech', 'w10', 'warn', { w: 10 }), chk('social', 'b1', 'bad', { w: 1 }), chk('tech', 'ok', 'ok')]);
    const rows = [...document.querySelectorAll('#todo > li')];
    expect(rows.map(r => r.querySelector('b')!.textContent)).toEqual(['Titel b1', 'Titel w10']);
    expect(rows[0].textContent).toBe('Titel b1 – Tu b1Bringt: Bringt b1');
  });

  it('with nothing open: the green message, "Zu tun" counts 0, the list is empty under that filter', () => {
    show([chk('tech', 'a', 'ok'), chk('content', 'i', 'info')]);
    expect(txt('#todo')).toBe('Alles im grünen Bereich.Jetzt mit neuen Inhalten und der Konkurrenz-Analyse weitermachen.');
    expect(txt('#filters [data-f="todo"] em')).toBe('0');
    expect(txt('#checks')).toBe('Nichts in dieser Ansicht.');
    expect(q('#checks .muted').style.padding).toBe('16px');
  });
});

describe('filters', () => {
  it('chips in order with their counts; info counts only under "Alle"', () => {
    show(MIXED);
    const chips = [...document.querySelectorAll<HTMLElement>('#filters .chip')];
    expect(chips.map(c => [c.dataset.f, c.firstChild!.textContent, c.querySelector('em')!.textContent]))
      .toEqual([['todo', 'Zu tun', '3'], ['bad', 'Kritisch', '1'], ['ok', 'Gut', '2'], ['all', 'Alle', '6']]);
    expect(chips.filter(c => c.classList.contains('on')).map(c => c.dataset.f)).toEqual(['todo']);
  });

  it.each([
    ['todo', ['Titel b', 'Titel c', 'Titel f']],
    ['bad', ['Titel b']],
    ['ok', ['Titel a', 'Titel e']],
    ['all', ['Titel a', 'Titel b', 'Titel c', 'Titel d', 'Titel e', 'Titel f']],
  ])('a click inside the chip "%s" shows exactly its checks', (f, shown) => {
    show(MIXED);
    q(`#filters [data-f="${f}"] em`).click();
    expect(S.filter).toBe(f);
    expect(ids()).toEqual(shown);
    expect(q(`#filters [data-f="${f}"]`).classList.contains('on')).toBe(true);
  });
});

describe('chkHtml', () => {
  const entry = (c: Check) => {
    const host = document.createElement('div');
    host.innerHTML = chkHtml(c);
    return host.firstElementChild as HTMLDetailsElement;
  };

  it('a passed check with code and Auto-Fix shows only its gain', () => {
    const d = entry(chk('tech', 'a', 'ok', { code: '<meta name="x">', auto: true }));
    expect(d.open).toBe(false);
    expect(d.querySelector('.dot')!.className).toBe('dot ok');
    expect(d.querySelector('.body')!.innerHTML).toBe('<p>Bringt a</p>');
    expect(d.querySelector('.tag.auto')).toBeNull();
    expect(d.querySelector('summary .tag')!.textContent).toBe('Gut');
  });

  it.each([['info', 'Info'], ['warn', 'Verbessern'], ['bad', 'Kritisch']] as const)(
    'a %s check shows how and why', (status, label) => {
      const d = entry(chk('content', 'x', status));
      const ps = [...d.querySelectorAll('.body p')].map(p => p.textContent);
      expect(ps).toEqual(["So geht's Tu x", 'Bringt Bringt x']);
      expect(d.querySelector('summary .tag:not(.auto)')!.textContent).toBe(label);
    });

  it('an open check with Auto-Fix and code: tag, code block and a copy button holding the same code', () => {
    const code = '<script type="application/ld+json">\n{ "name": "O\'Brien & Co" }\n</script>';
    const d = entry(chk('tech', 'x', 'warn', { auto: true, code }));
    const tag = d.querySelector('.tag.auto')!;
    expect(tag.textContent).toBe('Auto-Fix');
    expect(tag.getAttribute('title')).toBe('Kann Auto-Fix automatisch beheben');
    expect(d.querySelector('pre.code')!.textContent).toBe(code);
    const btn = d.querySelector<HTMLButtonElement>('button.sbtn')!;
    expect(btn.textContent).toBe('Code kopieren');
    expect(btn.dataset.copy).toBe(code);
  });

  it('shows markup from the analysed page as text and creates no element from it', () => {
    const bad = '<img src=x onerror="alert(1)">"><svg onload=alert(2)>\'';
    const d = entry(chk('content', 'x', 'bad', { title: bad, found: bad, fix: bad, gain: bad, code: bad }));
    expect(d.querySelector('img, svg, [onerror], [onload]')).toBeNull();
    expect(d.querySelector('.ti')!.textContent).toBe(bad);
    expect(d.querySelector('.fo')!.textContent).toBe(bad);
    expect(d.querySelector<HTMLElement>('[data-copy]')!.dataset.copy).toBe(bad);
  });
});

describe('go', () => {
  const submit = async (url: string, kw = '') => {
    q<HTMLInputElement>('#url').value = url;
    q<HTMLInputElement>('#kw').value = kw;
    await go(new Event('submit', { cancelable: true }));
  };

  it('refuses an unusable address before anything is fetched or stored', async () => {
    store.set('lastUrl', 'alt.de');
    store.set('lastKw', 'alt');
    await submit('kein-punkt', 'neu');
    expect(analyzeMock).not.toHaveBeenCalled();
    expect(txt('#toast')).toBe('Bitte eine Website eingeben, z. B. malerbetrieb-schneider.de');
    expect(document.activeElement).toBe(q('#url'));
    expect([store.get('lastUrl', ''), store.get('lastKw', '')]).toEqual(['alt.de', 'alt']);
  });

  it('stores the trimmed inputs, shows the busy line and renders the result', async () => {
    let busyLine = '';
    analyzeMock.mockImplementation(async () => {
      busyLine = q('#loading').hidden ? 'hidden' : txt('#loadingTxt');
      return result(MIXED, { url: 'https://www.holzmann-tischlerei.de:8443/start' });
    });
    S.filter = 'all';
    setTab('settings');
    await submit('  www.Holzmann-Tischlerei.de/start  ', '  Tischler Bielefeld ');
    expect(analyzeMock).toHaveBeenCalledWith('  www.Holzmann-Tischlerei.de/start  ', '  Tischler Bielefeld ', { signal: expect.any(AbortSignal) });
    expect(busyLine).toBe('Analysiere holzmann-tischlerei.de …');
    expect(q('#loading').hidden).toBe(true);
    expect([store.get('lastUrl', ''), store.get('lastKw', '')]).toEqual(['www.Holzmann-Tischlerei.de/start', 'Tischler Bielefeld']);
    expect(S.res?.checks).toHaveLength(6);
    expect(S.filter).toBe('todo');
    expect(S.tab).toBe('analyse');
    expect(q('#v-analyse').hidden).toBe(false);
    expect(ids()).toEqual(['Titel b', 'Titel c', 'Titel f']);
  });

  it('announces the shown result and writes into no other tab\'s fields', async () => {
    const res = result(MIXED, { kw: 'Tischler' });
    analyzeMock.mockResolvedValue(res);
    const heard: unknown[] = [];
    document.addEventListener('orvix:analysis', e => heard.push((e as CustomEvent).detail));
    await submit('holzmann-tischlerei.de', 'Tischler');
    expect(heard).toEqual([res]);
    expect(q<HTMLInputElement>('#kw2').value).toBe('');
    expect(q<HTMLInputElement>('#ghBase').value).toBe('');
  });

  it.each([
    ['Die Seite ist nicht erreichbar.', 'Die Seite ist nicht erreichbar.'],
    ['', 'Analyse fehlgeschlagen.'],
  ])('a failure (%j) keeps the earlier result, filter and view', async (msg, shown) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    show(MIXED);
    q('#filters [data-f="ok"]').click();
    const before = { res: S.res, html: q('#aRes').innerHTML };
    analyzeMock.mockRejectedValue(new Error(msg));
    await submit('andere-seite.de');
    expect(txt('#toast')).toBe(shown);
    expect(S.res).toBe(before.res);
    expect(S.filter).toBe('ok');
    expect(q('#aRes').innerHTML).toBe(before.html);
    expect(q('#loading').hidden).toBe(true);
    vi.advanceTimersByTime(4999);
    expect(q('#toast').hidden).toBe(false);
    vi.advanceTimersByTime(1);
    expect(q('#toast').hidden).toBe(true);
  });

  it('runs from the form submit and suppresses the form\'s own submission', async () => {
    analyzeMock.mockResolvedValue(result(MIXED));
    q<HTMLInputElement>('#url').value = 'holzmann-tischlerei.de';
    const ev = new Event('submit', { cancelable: true });
    q('#goForm').dispatchEvent(ev);
    expect(ev.defaultPrevented).toBe(true);
    await vi.waitFor(() => expect(S.res).not.toBeNull());
  });
});

describe('cancelling an analysis', () => {
  /** An analysis that answers only when the test says so, and ignores being cancelled. */
  function held() {
    let answer!: (r: ReturnType<typeof result>) => void;
    let signal: AbortSignal | undefined;
    analyzeMock.mockImplementation((_u, _k, opts) => {
      signal = opts?.signal;
      return new Promise(resolve => { answer = resolve; });
    });
    return { answer: (r: ReturnType<typeof result>) => answer(r), signal: () => signal };
  }
  const flush = () => new Promise(r => setTimeout(r, 0));

  it.each<[string, () => void]>([
    ['„Abbrechen“', () => q('#loadingStop').click()],
    ['Escape', () => document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))],
  ])('%s ends it at once: the earlier result stays, nothing is announced, and a late answer changes nothing', async (_, cancel) => {
    show(MIXED);
    q('#filters [data-f="ok"]').click();
    const before = { res: S.res, html: q('#aRes').innerHTML };
    const heard: unknown[] = [];
    document.addEventListener('orvix:analysis', e => heard.push(e));
    const run = held();
    q<HTMLInputElement>('#url').value = 'langsame-seite.de';
    q<HTMLInputElement>('#url').focus();
    const going = go(new Event('submit', { cancelable: true }));

    expect(q('#loading').hidden).toBe(false);
    expect(q('#loadingStop').hidden).toBe(false);
    expect(txt('#loadingStop')).toBe('Abbrechen');
    // The field behind the overlay must not start a second run on Enter.
    expect(document.activeElement).toBe(q('#loadingStop'));
    cancel();
    await going;
    expect(run.signal()?.aborted).toBe(true);
    expect(q('#loading').hidden).toBe(true);
    expect(q('#loadingStop').hidden).toBe(true);
    expect(document.activeElement).toBe(q('#url'));
    expect(txt('#toast')).toBe('Analyse abgebrochen.');

    run.answer(result([chk('tech', 'neu', 'bad')], { url: 'https://langsame-seite.de/' }));
    await flush();
    expect(S.res).toBe(before.res);
    expect(S.filter).toBe('ok');
    expect(q('#aRes').innerHTML).toBe(before.html);
    expect(heard).toEqual([]);
    expect(txt('#toast')).toBe('Analyse abgebrochen.');
  });

  it('is offered only while the analysis runs: afterwards Escape and the button do nothing', async () => {
    analyzeMock.mockResolvedValue(result(MIXED));
    q<HTMLInputElement>('#url').value = 'holzmann-tischlerei.de';
    await go(new Event('submit', { cancelable: true }));
    const signal = analyzeMock.mock.calls[0][2]?.signal;
    expect(q('#loadingStop').hidden).toBe(true);
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    q('#loadingStop').click();
    expect(signal?.aborted).toBe(false);
    expect(txt('#toast')).toBe('');
    expect(S.res?.checks).toHaveLength(6);
  });
});

describe('copyTodos', () => {
  it('does nothing without a result', async () => {
    const write = vi.fn();
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: write }, configurable: true });
    await copyTodos();
    expect(write).not.toHaveBeenCalled();
    expect(txt('#toast')).toBe('');
  });

  it.each([['accepted', true], ['refused', false]])('copies the step list and confirms when the clipboard is %s', async (_, works) => {
    const write = vi.fn(async () => { if (!works) throw new Error('denied'); });
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: write }, configurable: true });
    document.execCommand = vi.fn(() => false);
    show(MIXED);
    q('#copyBtn2').click();
    await vi.waitFor(() => expect(txt('#toast')).toBe('Schritte kopiert – einfach einfügen.'));
    expect(write).toHaveBeenCalledWith(todoText(S.res!));
  });
});
