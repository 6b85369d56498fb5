// The add-on's text rewriting, driven through the DOM of a jsdom document: the real script
// text is evaluated, a text node is inserted and read back after the mutation observer ran.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { JSDOM } from 'jsdom';
import { afterEach, describe, expect, it } from 'vitest';

const RAW = readFileSync(fileURLToPath(new URL('../../src/addon.js', import.meta.url)), 'utf8');
const SCRIPT = RAW.replace('@ORVIX_SERVICE_CW@', 'http://127.0.0.1:9');

const open: JSDOM[] = [];

// navigator.platform as WebView2 on Windows and WebKitGTK on Linux report it.
async function load(html: string, before?: (w: JSDOM['window']) => void, platform = 'Win32'): Promise<JSDOM> {
  const dom = new JSDOM(html, { url: 'http://orvix.localhost/orvix-ranking/', runScripts: 'outside-only' });
  open.push(dom);
  Object.defineProperty(dom.window.navigator, 'platform', { value: platform });
  before?.(dom.window);
  dom.window.eval(SCRIPT);
  if (dom.window.document.readyState === 'loading') {
    await new Promise((done) => dom.window.document.addEventListener('DOMContentLoaded', done));
  }
  return dom;
}

// Mutation observer callbacks run as microtasks; one macrotask later they have all run.
const settle = () => new Promise((done) => setTimeout(done, 0));

afterEach(() => {
  for (const dom of open.splice(0)) dom.window.close();
});

// input → output; each rule, and the places where the order of the rules matters.
const CASES: [string, string, string][] = [
  ['1: 1.0 reads 1.0.0', 'Version 1.0', 'Version 1.0.0'],
  ['1: 1.0.1 reads 1.0.0, every match', 'Version 1.0.1 und Version 1.0', 'Version 1.0.0 und Version 1.0.0'],
  ['1: 1.0.2 stays', 'Version 1.0.2', 'Version 1.0.2'],
  ['1: 1.0.10 stays', 'Version 1.0.10', 'Version 1.0.10'],
  ['1: 1.0 before a full stop stays', 'Stand: Version 1.0.', 'Stand: Version 1.0.'],
  ['2: Web after a version', 'Version 2.4 · Web', 'Version 2.4 · Windows'],
  ['2: Browser needs a word end', 'Version 2.4 · Browser-Modus', 'Version 2.4 · Windows-Modus'],
  ['2: Webseite is another word', 'Version 2.4 · Webseite', 'Version 2.4 · Webseite'],
  ['1 then 2: version and platform', 'Version 1.0.1 · Web', 'Version 1.0.0 · Windows'],
  ['3: Webversion with colon and blanks', 'Webversion:   Jetzt testen', 'Jetzt testen'],
  ['3: Webversion with full stop', 'Die Webversion. Fertig', 'Die Fertig'],
  ['4: Mac-App sentence with its blank', 'Läuft überall. Die Mac-App gibt es bald. Viel Spaß', 'Läuft überall. Viel Spaß'],
  ['4: cut at the first full stop', 'Schon da. Die Mac-App v2.0 kommt.', 'Schon da.0 kommt.'],
  ['5: in deinem Browser', 'Öffne es in deinem Browser.', 'Öffne es auf diesem PC.'],
  ['5: in diesem Browser', 'Gespeichert in diesem Browser', 'Gespeichert auf diesem PC'],
  ['6: im Browser, every match', 'Läuft im Browser. Gespeichert im Browser', 'Läuft in der App. Gespeichert in der App'],
  ['6: the website\'s browser tab stays', 'Favicon hinterlegen (kleines Logo im Browser-Tab). Läuft im Browser', 'Favicon hinterlegen (kleines Logo im Browser-Tab). Läuft in der App'],
  ['6: needs the blank before', 'imBrowser', 'imBrowser'],
  ['7: blocked request', 'Keine Antwort (Internet oder Browser blockiert die Anfrage)', 'Keine Antwort (bitte Internet prüfen)'],
  ['8: Chrome oder Safari', 'Bitte JavaScript aktivieren und Chrome oder Safari nutzen.', 'Bitte JavaScript aktivieren.'],
  ['9: Windows · macOS', 'Verfügbar · Windows · macOS', 'Verfügbar · Windows'],
  ['10: macOS · Windows', 'Verfügbar · macOS · Windows', 'Verfügbar · Windows'],
  ['11: whole text, blanks kept', ' Browser · 2.3 ', ' Windows · 1.0.0 '],
  ['11: three-part version', 'Web · 1.2.3', 'Windows · 1.0.0'],
  ['11: macOS, line breaks kept', '\n  macOS · 3.1\n', '\n  Windows · 1.0.0\n'],
  ['11: not when other text surrounds it', 'Neu: Web · 2.3', 'Neu: Web · 2.3'],
  ['11: needs a dotted version', 'Web · 2', 'Web · 2'],
  ['12: Browser-Version', 'Zur Browser-Version wechseln', 'Zur Windows-Version wechseln'],
  ['2 before 12', 'Version 2.0 · Browser-Version', 'Version 2.0 · Windows-Version'],
  ['13: sentence with Mac-App and !', 'Super schnell. Hol dir die Mac-App! Danke', 'Super schnell. Danke'],
  ['13: after a line break', 'Zeile eins\nDie Mac-App kommt? Ja', 'Zeile eins Ja'],
  ['13: every fragment', 'A. Mac-App eins. B. Mac-App zwei. C.', 'A. B. C.'],
  ['4 before 13: up to the full stop, past the ?', 'Neu! Die Mac-App kommt? Bald. Ok', 'Neu! Ok'],
  ['3 before 11: the rest then stands alone', 'Webversion: Web · 2.3', 'Windows · 1.0.0'],
  ['nothing to rewrite', 'Browser und Web ohne Version', 'Browser und Web ohne Version'],
];

// On Linux the rules that name the running platform say Linux; the availability lists (9, 10) are left.
const LINUX_CASES: [string, string, string][] = [
  ['2: Web after a version', 'Version 1.0.1 · Web', 'Version 1.0.0 · Linux'],
  ['11: whole text', ' Browser · 2.3 ', ' Linux · 1.0.0 '],
  ['12: Browser-Version', 'Zur Browser-Version wechseln', 'Zur Linux-Version wechseln'],
  ['9: availability list', 'Verfügbar · Windows · macOS', 'Verfügbar · Windows'],
  ['6: the website\'s browser tab stays', 'Favicon hinterlegen (kleines Logo im Browser-Tab).', 'Favicon hinterlegen (kleines Logo im Browser-Tab).'],
];

async function rewritten(input: string, platform: string): Promise<string | null> {
  const dom = await load('<!doctype html><html><head></head><body><main></main></body></html>', undefined, platform);
  const doc = dom.window.document;
  const p = doc.createElement('p');
  p.appendChild(doc.createTextNode(input));
  doc.querySelector('main')!.appendChild(p);
  await settle();
  return p.textContent;
}

describe('text rewriting', () => {
  it.each(LINUX_CASES)('on Linux: rule %s', async (_name, input, output) => {
    expect(await rewritten(input, 'Linux x86_64')).toBe(output);
  });

  it.each(CASES)('rule %s', async (_name, input, output) => {
    const dom = await load('<!doctype html><html><head></head><body><main></main></body></html>');
    const doc = dom.window.document;
    const p = doc.createElement('p');
    p.appendChild(doc.createTextNode(input));
    doc.querySelector('main')!.appendChild(p);
    await settle();
    expect(p.textContent).toBe(output);
  });

  it('rewrites the body present at start, a bare text node added later and deep descendants', async () => {
    const dom = await load('<!doctype html><html><head></head><body><h1>Läuft im Browser</h1><div id="box"></div></body></html>');
    const doc = dom.window.document;
    expect(doc.querySelector('h1')!.textContent).toBe('Läuft in der App');
    const box = doc.getElementById('box')!;
    box.appendChild(doc.createTextNode('Zur Browser-Version'));
    box.insertAdjacentHTML('beforeend', '<ul><li><b>Version 1.0</b> · Web</li></ul>');
    await settle();
    expect(box.textContent).toBe('Zur Windows-VersionVersion 1.0.0 · Web');
    expect(box.querySelector('b')!.textContent).toBe('Version 1.0.0');
  });

  it('writes a text back only when a rule changed it', async () => {
    const dom = await load('<!doctype html><html><head></head><body><main></main></body></html>');
    const doc = dom.window.document;
    const main = doc.querySelector('main')!;
    const seen: string[] = [];
    new dom.window.MutationObserver((recs) => {
      for (const r of recs) if (r.type === 'characterData') seen.push(r.target.textContent ?? '');
    }).observe(main, { characterData: true, subtree: true });
    main.insertAdjacentHTML('beforeend', '<p>ohne Treffer</p><p>Läuft im Browser</p>');
    await settle();
    await settle();
    expect(seen).toEqual(['Läuft in der App']);
  });
});

describe('desktop adaptation at start', () => {
  const PAGE = '<!doctype html><html><head></head><body><span class="chip b">Webversion 1.0</span>'
    + '<span class="chip">Webversion</span><p>Läuft im Browser</p></body></html>';

  it('names Linux in the chip on Linux', async () => {
    const dom = await load(PAGE, undefined, 'Linux x86_64');
    expect(dom.window.document.querySelector('.chip.b')!.textContent).toBe('Linux · 1.0.0');
  });

  it('adds one style element and replaces the chip text of .chip.b only', async () => {
    const dom = await load(PAGE);
    const doc = dom.window.document;
    expect(doc.head.querySelectorAll('style')).toHaveLength(1);
    expect(doc.head.querySelector('style')!.textContent).toContain('.tb .l{display:none!important}');
    expect(doc.querySelector('.chip.b')!.textContent).toBe('Windows · 1.0.0');
    // The plain chip only loses the word through rule 3's pattern, which needs a colon or stop.
    expect(doc.querySelector('.chip:not(.b)')!.textContent).toBe('Webversion');
  });

  it('runs once per document even when injected twice', async () => {
    const dom = await load(PAGE);
    dom.window.eval(SCRIPT);
    await settle();
    expect(dom.window.document.querySelectorAll('style')).toHaveLength(1);
  });

  it('skips the adaptation when the page opts out, but still diverts', async () => {
    const dom = await load(PAGE, (w) => {
      (w as unknown as { __orvixCanvasApp: boolean }).__orvixCanvasApp = true;
    });
    const doc = dom.window.document;
    expect(doc.querySelectorAll('style')).toHaveLength(0);
    expect(doc.querySelector('p')!.textContent).toBe('Läuft im Browser');
    expect(doc.querySelector('.chip.b')!.textContent).toBe('Webversion 1.0');
    const calls: unknown[] = [];
    (dom.window as unknown as { __orvixIpc: unknown }).__orvixIpc = {
      invoke: (name: string, args: unknown) => (calls.push([name, args]), Promise.resolve(null)),
    };
    expect(dom.window.open('https://example.org/x')).toBeNull();
    expect(calls).toEqual([['open_url', { url: 'https://example.org/x' }]]);
  });
});

describe('script text', () => {
  it('holds the service placeholder once and nothing else a build-time substitution would take for one', () => {
    // The build fills in @NAME@ patterns (CMake's @ONLY syntax); a stray one would be replaced too.
    expect(RAW.match(/@[A-Za-z_0-9/.+-]+@/g)).toEqual(['@ORVIX_SERVICE_CW@']);
  });
});
