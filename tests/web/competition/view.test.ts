// @vitest-environment jsdom
// The competition tab against the page's real markup: the position search with a stubbed
// service and the comparison with stubbed analyses.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../../web/analysis/probe', () => ({ analyze: vi.fn() }));
vi.mock('../../../web/frame/magic', () => ({ orvixMagic: vi.fn() }));

import { analyze } from '../../../web/analysis/probe';
import type { AnalysisResult } from '../../../web/engine/types';
import { compare, renderCompare, rivalList } from '../../../web/competition/compare';
import { initCompetition } from '../../../web/competition/tab';
import { renderAnalyse } from '../../../web/analysis/view';
import { findRivals, renderPos } from '../../../web/competition/position';
import { S, newState } from '../../../web/frame/state';
import { store } from '../../../web/frame/store';
import { loadPage } from '../frame/page';
import { entry, serpOf, site } from './sites';

const analyzeMock = vi.mocked(analyze);
const q = <T extends Element = HTMLElement>(sel: string) => document.querySelector<T>(sel)!;
const txt = (sel: string) => q(sel).textContent ?? '';
const OWN = 'https://www.fotograf-bielefeld.de/';

type Call = { url: string; init?: RequestInit };
let calls: Call[];
let serpReply: () => Promise<Response>;
const fetchMock = vi.fn(async (url: RequestInfo | URL, init?: RequestInit) => {
  calls.push({ url: String(url), init });
  if (String(url).endsWith('?a=fx')) return new Response(JSON.stringify({ eur: 0.92 }));
  return serpReply();
});
const serpCalls = () => calls.filter(c => c.url.endsWith('?a=serp'));
const organic = (list: unknown[]) => async () => new Response(JSON.stringify({ ok: true, data: { searchParameters: { q: 'x' }, organic: list } }));

function setField(id: string, v: string) {
  (q(`#${id}`) as HTMLInputElement).value = v;
}
/** Clicks the dialog's button once it is open. */
async function answer(yes: boolean) {
  await vi.waitFor(() => expect(q('#dlg').hidden).toBe(false));
  q(yes ? '#dlgYes' : '#dlgNo').click();
}

beforeEach(() => {
  Object.assign(S, newState());
  localStorage.clear();
  loadPage();
  initCompetition(renderAnalyse);
  analyzeMock.mockReset();
  calls = [];
  fetchMock.mockClear();
  vi.stubGlobal('fetch', fetchMock);
  serpReply = organic([]);
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('findRivals', () => {
  it('without a term: toast, focus, nothing sent', async () => {
    setField('kw2', '   ');
    await findRivals();
    expect(txt('#toast')).toBe('Bitte einen Suchbegriff eingeben.');
    expect(document.activeElement?.id).toBe('kw2');
    expect(calls).toEqual([]);
  });

  it('without a key: toast, settings tab, key field focused, nothing sent', async () => {
    setField('kw2', 'Fotograf Bielefeld');
    await findRivals();
    expect(txt('#toast')).toBe('Erst den Serper API-Key in den Einstellungen eintragen.');
    expect(S.tab).toBe('settings');
    expect(document.activeElement?.id).toBe('serperKey');
    expect(calls).toEqual([]);
  });

  it('asks with the cost; declining sends no search and changes nothing', async () => {
    store.set('serperKey', 'k-123');
    setField('kw2', '  Fotograf   <Bielefeld> ');
    setField('rivals', 'https://getippt.de');
    const run = findRivals();
    await answer(false);
    await run;
    expect(txt('#dlgT')).toBe('Sind Sie sicher?');
    expect(txt('#dlgYes')).toBe('Ja, suchen');
    expect(q('#dlgB').innerHTML).toBe(
      '<p>Orvix Ranking sucht bei Google nach <b>„Fotograf &lt;Bielefeld&gt;“</b> (Top 100, Deutschland).</p>' +
      '<p>Ca. <b>0,002 €</b> gehen von Ihrem Serper-Guthaben ab (2 Credits · Kurs 1 $ = 0,92 €). In den 2.500 Gratis-Suchen ist es kostenlos.</p>');
    expect(serpCalls()).toEqual([]);
    expect(S.serp).toBeNull();
    expect(q<HTMLTextAreaElement>('#rivals').value).toBe('https://getippt.de');
    expect(q('#posCard').hidden).toBe(true);
  });

  it('a search: request body, own position by subdomain, competitors, card and toast', async () => {
    store.set('serperKey', 'k-123');
    S.res = site(OWN);
    setField('kw2', 'Fotograf Bielefeld');
    serpReply = organic([
      { title: 'Wikipedia', link: 'https://de.wikipedia.org/wiki/Fotograf', position: 1 },
      { title: 'Foto <b>Meyer</b>', link: 'https://www.foto-meyer.de/', position: 2 },
      { title: 'Meyer Preise', link: 'https://foto-meyer.de/preise', position: 3 },
      { title: 'Unser Blog', link: 'https://blog.fotograf-bielefeld.de/', position: 4 },
      { title: 'Wir', link: 'https://www.fotograf-bielefeld.de/', position: 5 },
      { title: 'Studio', link: 'https://studio-licht.de/', position: 6 },
    ]);
    const run = findRivals();
    await answer(true);
    await run;
    const [sent] = serpCalls();
    expect(sent.init?.method).toBe('POST');
    expect(new Headers(sent.init?.headers).get('content-type')).toBe('application/json');
    expect(sent.init?.body).toBe('{"key":"k-123","q":"Fotograf Bielefeld","gl":"de","hl":"de","num":100}');
    expect(S.serp).toMatchObject({ kw: 'Fotograf Bielefeld', mine: 4, me: 'fotograf-bielefeld.de' });
    expect(q<HTMLTextAreaElement>('#rivals').value).toBe('https://www.foto-meyer.de/\nhttps://blog.fotograf-bielefeld.de/\nhttps://studio-licht.de/');
    expect(txt('#toast')).toBe('Du stehst auf Platz 4.');
    expect(q('#posCard').hidden).toBe(false);
    expect(txt('#posCard h3')).toBe('Google-Platz „Fotograf Bielefeld“');
    expect(txt('#posCard .pos')).toBe('4Seite 1 bei Google');
    const rows = [...document.querySelectorAll('#posCard .rank > div')];
    expect(rows).toHaveLength(6);
    // Only the exact own host is highlighted, not the subdomain at 4.
    expect(rows.map(r => r.className)).toEqual(['', '', '', '', 'me', '']);
    expect(rows[1].querySelector('span')!.getAttribute('title')).toBe('Foto <b>Meyer</b>');
    expect(rows[1].querySelector('b + span b')).toBeNull();
    expect(rows[1].querySelector('a.sbtn')!.getAttribute('data-ext')).toBe('https://www.foto-meyer.de/');
    expect(q('#loading').hidden).toBe(true);
  });

  it('in the desktop host the search sends the key from the keyring', async () => {
    const invoke = vi.fn(async (cmd: string, args: { name: string }) =>
      cmd === 'secret_get' && args.name === 'serperKey' ? { value: 'k-ring', kept: 'keyring' } : { kept: 'keyring' });
    vi.stubGlobal('__orvixIpc', { invoke });
    setField('kw2', 'Fotograf Bielefeld');
    const run = findRivals();
    await answer(true);
    await run;
    expect(JSON.parse(String(serpCalls()[0].init?.body)).key).toBe('k-ring');
    expect(localStorage.getItem('or.serperKey')).toBeNull();
  });

  it('no analysis and no usable address: own host empty, not in the top 100, first five acceptable hosts', async () => {
    store.set('serperKey', 'k');
    setField('url', 'kein-host');
    setField('kw2', 'x');
    serpReply = organic(['a', 'b', 'c', 'd', 'e', 'f'].map((h, i) => ({ title: h, link: `https://${h}.de/`, position: i + 1 })));
    const run = findRivals();
    await answer(true);
    await run;
    expect(S.serp).toMatchObject({ mine: null, me: '' });
    expect(q<HTMLTextAreaElement>('#rivals').value.split('\n')).toHaveLength(5);
    expect(txt('#toast')).toBe('Du bist nicht in den Top 100.');
  });

  it('a reply without organic: 100+, empty list, competitor field emptied', async () => {
    store.set('serperKey', 'k');
    setField('kw2', 'x');
    setField('rivals', 'https://alt.de');
    serpReply = async () => new Response(JSON.stringify({ ok: true, data: { searchParameters: {} } }));
    const run = findRivals();
    await answer(true);
    await run;
    expect(txt('#posCard .pos b')).toBe('100+');
    expect(txt('#posCard .pos span')).toBe('Nicht in den Top 100 gefunden');
    expect(document.querySelectorAll('#posCard .rank > div')).toHaveLength(0);
    expect(q<HTMLTextAreaElement>('#rivals').value).toBe('');
    expect(txt('#toast')).toBe('Du bist nicht in den Top 100.');
  });

  it.each([
    ['a refusal with its message', async () => new Response(JSON.stringify({ ok: false, error: 'Serper hat den API-Key abgelehnt.' }), { status: 502 }), 'Serper hat den API-Key abgelehnt.'],
    ['a refusal without message', async () => new Response(JSON.stringify({ ok: false })), 'Serper hat die Anfrage abgelehnt (Key prüfen).'],
    ['a reply that is no JSON', async () => new Response('<html>502 Bad Gateway</html>', { status: 502 }), 'Der Dienst hat keine gültige Antwort geliefert.'],
    ['no connection', () => Promise.reject(new TypeError('Failed to fetch')), 'Keine Verbindung. Bitte Internet prüfen.'],
  ])('%s: toast, previous search and field kept', async (_n, reply, msg) => {
    store.set('serperKey', 'k');
    setField('kw2', 'neu');
    const before = serpOf([entry(3, 'https://a.de/')], 3, 'a.de');
    S.serp = before;
    setField('rivals', 'https://b.de');
    serpReply = reply;
    const run = findRivals();
    await answer(true);
    await run;
    expect(txt('#toast')).toBe(msg);
    expect(S.serp).toBe(before);
    expect(q<HTMLTextAreaElement>('#rivals').value).toBe('https://b.de');
    expect(q('#loading').hidden).toBe(true);
  });
});

describe('renderPos', () => {
  it.each([[3, 'Top 3 – stark!'], [11, 'Seite 2 – kaum jemand klickt so weit']])('position %s', (pos, text) => {
    S.serp = serpOf([], pos, 'a.de');
    renderPos();
    expect(txt('#posCard .pos')).toBe(`${pos}${text}`);
  });

  it('shows ten rows at most; nothing before the first search', () => {
    renderPos();
    expect(q('#posCard').hidden).toBe(true);
    S.serp = serpOf(Array.from({ length: 14 }, (_, i) => entry(i + 1, `https://s${i}.de/`)), null, 'x.de');
    renderPos();
    expect(document.querySelectorAll('#posCard .rank > div')).toHaveLength(10);
  });
});

describe('rivalList', () => {
  it.each([
    ['commas and line feeds mixed, blanks dropped', 'a.de, b.de\n\n c.de ,\r\nd.de,,', ['https://a.de/', 'https://b.de/', 'https://c.de/', 'https://d.de/']],
    ['duplicates count once, www and no www stay apart', 'a.de\nhttps://a.de/\nwww.a.de', ['https://a.de/', 'https://www.a.de/']],
    ['any page of the own host is dropped', 'fotograf-bielefeld.de/preise\nwww.fotograf-bielefeld.de\nb.de', ['https://b.de/']],
    ['unusable pieces dropped', 'kein host, ftp://x.de, b.de', ['https://b.de/']],
    ['six addresses give the first five', 'a.de,b.de,c.de,d.de,e.de,f.de', ['a', 'b', 'c', 'd', 'e'].map(h => `https://${h}.de/`)],
    ['the limit counts after drops', 'a.de,a.de,fotograf-bielefeld.de,b.de,c.de,d.de,e.de,f.de', ['a', 'b', 'c', 'd', 'e'].map(h => `https://${h}.de/`)],
  ])('%s', (_n, text, want) => {
    expect(rivalList(text, OWN)).toEqual(want);
  });
});

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => { resolve = res; reject = rej; });
  return { promise, resolve, reject };
}

describe('compare', () => {
  it('refuses without an analysis and without addresses', async () => {
    await compare();
    expect(txt('#toast')).toBe('Erst oben deine Website analysieren.');
    expect(document.activeElement?.id).toBe('url');
    S.res = site(OWN);
    setField('rivals', ' , \n www.fotograf-bielefeld.de ');
    await compare();
    expect(txt('#toast')).toBe('Bitte mindestens eine Konkurrenz-Seite eintragen.');
    expect(document.activeElement?.id).toBe('rivals');
    expect(analyzeMock).not.toHaveBeenCalled();
  });

  it('starts all at once, counts progress as they end, keeps list order, names the failed one', async () => {
    S.res = site(OWN);
    setField('rivals', 'a.de\nb.de\nc.de');
    const waits = new Map<string, ReturnType<typeof deferred<AnalysisResult>>>();
    analyzeMock.mockImplementation(url => {
      const d = deferred<AnalysisResult>();
      waits.set(url, d);
      return d.promise;
    });
    const run = compare();
    const btn = q<HTMLButtonElement>('#cmpBtn');
    const bar = q('#cmpProg > i');
    expect([...waits.keys()]).toEqual(['https://a.de/', 'https://b.de/', 'https://c.de/']);
    expect(btn.disabled).toBe(true);
    expect(btn.textContent).toBe('Vergleiche …');
    expect(q('#cmpProg').hidden).toBe(false);
    expect(bar.style.width).toBe('4%');
    expect(q('#loading').hidden).toBe(true);

    waits.get('https://c.de/')!.resolve(site('https://c.de/', {}, 90));
    await vi.waitFor(() => expect(bar.style.width).toBe('33%'));
    waits.get('https://a.de/')!.reject(new Error('Die Seite ist nicht erreichbar.'));
    await vi.waitFor(() => expect(bar.style.width).toBe('67%'));
    waits.get('https://b.de/')!.resolve(site('https://b.de/', {}, 50));
    await run;

    expect(bar.style.width).toBe('100%');
    expect(S.rivals).toEqual([
      { url: 'https://a.de/', error: 'Die Seite ist nicht erreichbar.' },
      expect.objectContaining({ url: 'https://b.de/' }),
      expect.objectContaining({ url: 'https://c.de/' }),
    ]);
    expect(btn.disabled).toBe(false);
    expect(btn.textContent).toBe('Vergleichen');
    expect([...document.querySelectorAll('#cmpTbl thead th')].map(th => th.textContent)).toEqual(['', 'Du · fotograf-bielefeld.de', 'b.de', 'c.de']);
    expect(txt('#cmpTbl caption')).toBe('Nicht erreichbar: a.de');
    await vi.waitFor(() => expect(q('#cmpProg').hidden).toBe(true));
  });

  it('a new term re-scores the own page from its record, without fetching it, speed checks kept', async () => {
    const own = site(OWN);
    own.speed = { perf: 40, lcp: 5, fcp: 2, cls: 0.3, tbt: 900 };
    own.checks.push({ cat: 'speed', id: 'perf', w: 8, status: 'bad', title: 't', found: '', fix: '', gain: '' });
    S.res = own;
    const kwBefore = own.cats.kw;
    setField('kw2', 'Hochzeitsfotograf Gütersloh');
    setField('rivals', 'a.de');
    analyzeMock.mockResolvedValue(site('https://a.de/'));
    await compare(renderAnalyse);
    expect(analyzeMock).toHaveBeenCalledTimes(1);
    expect(analyzeMock).toHaveBeenCalledWith('https://a.de/', 'Hochzeitsfotograf Gütersloh', { chosen: false });
    expect(S.res.kw).toBe('Hochzeitsfotograf Gütersloh');
    expect(S.res.d.kw).toBe('Hochzeitsfotograf Gütersloh');
    expect(S.res.checks.filter(c => c.cat === 'speed').map(c => c.id)).toEqual(['perf', 'lcp', 'cls', 'tbt']);
    // The page speaks of Bielefeld, so the new term scores worse; the speed checks still count.
    expect(S.res.cats.kw).toBeLessThan(kwBefore);
    expect(S.res.cats.speed).toBe(0);
    // The analysis view was drawn again for the new term.
    expect(txt('#scoreCard')).toContain('„Hochzeitsfotograf Gütersloh“');
  });

  // Compares the page on screen with one rival under a new term; returns what was announced.
  async function compareAgainstOneRival(): Promise<AnalysisResult[]> {
    const told: AnalysisResult[] = [];
    const listen = (e: Event) => told.push((e as CustomEvent).detail);
    document.addEventListener('orvix:analysis', listen);
    setField('kw2', 'Hochzeitsfotograf Gütersloh');
    setField('rivals', 'a.de');
    analyzeMock.mockResolvedValue(site('https://a.de/'));
    await compare(renderAnalyse);
    document.removeEventListener('orvix:analysis', listen);
    return told;
  }

  it('a new term gives a new result of the same analysis, announces it and leaves the one it came from as it was', async () => {
    const own = site(OWN);
    S.res = own;
    const before = structuredClone(own);
    const told = await compareAgainstOneRival();
    expect(own).toEqual(before);
    expect(S.res).not.toBe(own);
    expect(S.res).toMatchObject({ url: own.url, at: own.at, kw: 'Hochzeitsfotograf Gütersloh' });
    expect(told).toHaveLength(1);
    expect(told[0]).toBe(S.res);
  });

  it('an own address that answered with an error page is not compared, re-scored or announced', async () => {
    const own = site(OWN);
    own.d = { ...own.d, status: 404 };
    S.res = own;
    const told = await compareAgainstOneRival();
    expect(txt('#toast')).toBe('Diese Seite gibt es nicht (Antwort-Code 404) – zum Vergleichen erst oben eine erreichbare Seite analysieren.');
    expect(analyzeMock).not.toHaveBeenCalled();
    expect(S.res).toBe(own);
    expect(told).toEqual([]);
  });

  it('an empty term field keeps the own term and the own result untouched', async () => {
    const own = site(OWN);
    const checks = own.checks;
    S.res = own;
    setField('rivals', 'a.de');
    analyzeMock.mockResolvedValue(site('https://a.de/'));
    await compare(renderAnalyse);
    expect(analyzeMock).toHaveBeenCalledWith('https://a.de/', 'Fotograf Bielefeld', { chosen: false });
    expect(S.res.checks).toBe(checks);
    expect(q('#aRes').hidden).toBe(true);
  });
});

describe('renderCompare', () => {
  const rows = () => Object.fromEntries([...document.querySelectorAll('#cmpTbl tbody tr')].map(tr =>
    [tr.querySelector('th')!.textContent, [...tr.querySelectorAll('td')].map(td => `${td.textContent}${td.className ? ' ' + td.className : ''}`)]));

  it('marks best and worst, leaves out rows without values, never marks the description', () => {
    S.res = site(OWN, { kw: '', desc: null, ms: 300 }, 70);
    S.rivals = [site('https://a.de/', { kw: '', ms: 300 }, 90), site('https://b.de/', { kw: '', ms: 1200, desc: 'Kurz' }, 90)];
    renderCompare();
    expect(q('#kEmpty').hidden).toBe(true);
    expect(q('#cmpCard').hidden).toBe(false);
    expect(q('#insCard').hidden).toBe(false);
    const r = rows();
    expect(Object.keys(r)).not.toContain('Google-Platz');
    expect(Object.keys(r)).not.toContain('Suchbegriff im Titel');
    expect(r['Punktzahl']).toEqual(['70 me worst', '90 best', '90 best']);
    expect(r['Server-Antwort']).toEqual(['300 ms me best', '300 ms best', '1.200 ms worst']);
    expect(r['HTTPS']).toEqual(['✓ me', '✓', '✓']);
    expect(r['Meta-Beschreibung'][0]).toBe('✗ me');
    expect(r['Meta-Beschreibung'].slice(1).every(c => !/best|worst/.test(c))).toBe(true);
    expect(q('#cmpTbl caption')).toBeNull();
    expect(q('#cmpTbl thead th.me').getAttribute('title')).toBe(OWN);
  });

  it('Google-Platz with a search matches hosts exactly; 100+ for the rest', () => {
    S.res = site(OWN);
    S.rivals = [site('https://a.de/')];
    S.serp = serpOf([entry(2, 'https://blog.fotograf-bielefeld.de/'), entry(7, 'https://www.a.de/x')], 2, 'fotograf-bielefeld.de');
    renderCompare();
    expect(rows()['Google-Platz']).toEqual(['100+ me worst', '7 best']);
  });

  it('every competitor failed: own column only, nothing marked, the fallback insight', () => {
    S.res = site(OWN);
    S.rivals = [{ url: 'https://a.de/', error: 'x' }, { url: 'https://www.b.de/', error: 'y' }];
    renderCompare();
    expect(document.querySelectorAll('#cmpTbl thead th')).toHaveLength(2);
    expect(document.querySelectorAll('#cmpTbl td.best, #cmpTbl td.worst')).toHaveLength(0);
    expect(txt('#cmpTbl caption')).toBe('Nicht erreichbar: a.de, b.de');
    expect(q('#ins').innerHTML).toBe('<div><i></i><span>Keine Konkurrenz-Seite war erreichbar.</span></div>');
  });

  it('insights: the positive one carries the class g; markup from a page stays text', () => {
    S.res = site(OWN, { kw: '<img src=x onerror=alert(1)>', title: 'x' }, 70);
    S.res.kw = S.res.d.kw;
    S.rivals = [site('https://a.de/', { title: '<img src=x onerror=alert(1)>' }, 70)];
    renderCompare();
    expect(document.querySelector('#ins img')).toBeNull();
    expect(txt('#ins')).toContain('„<img src=x onerror=alert(1)>“ im Seitentitel');
    S.res = site(OWN, {}, 70);
    renderCompare();
    expect(q('#ins i').className).toBe('g');
  });
});
