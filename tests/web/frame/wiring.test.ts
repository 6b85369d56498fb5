// @vitest-environment jsdom
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { S } from '../../../web/frame/state';
import { start, wire } from '../../../web/frame/wiring';
import { loadPage } from './page';

const field = (id: string) => document.getElementById(id) as HTMLInputElement;

// The click listener is page-wide and registered once, as at load.
beforeAll(() => {
  loadPage();
  wire();
});
beforeEach(() => {
  localStorage.clear();
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('fresh start with nothing stored', () => {
  test('fields empty, branch "main", address focused, analysis empty state shown', () => {
    loadPage();
    wire();
    start();
    expect(field('url').value).toBe('');
    expect(field('kw').value).toBe('');
    expect(field('serperKey').value).toBe('');
    expect(field('ghBranch').value).toBe('main');
    expect(field('ghRepo').value).toBe('');
    expect(document.activeElement).toBe(field('url'));
    expect(document.getElementById('aEmpty')!.hidden).toBe(false);
    expect(document.getElementById('aRes')!.hidden).toBe(true);
    expect(S.tab).toBe('analyse');
  });
});

describe('restoring what was stored', () => {
  // Repository, branch and live address belong to a customer's workspace now, not to the page.
  test('inputs and keys come back, the branch starts as "main"; foreign values are dropped', async () => {
    const stored: Record<string, unknown> = {
      lastUrl: 'malerbetrieb-schneider.de', lastKw: 'Maler Köln', serperKey: 'sk', psiKey: 42,
      ghRepo: 'anna/site', ghBranch: 'gh-pages', ghBase: 'https://anna.de', ghToken: 'github_pat_x',
    };
    for (const [k, v] of Object.entries(stored)) localStorage.setItem('or.' + k, JSON.stringify(v));
    loadPage();
    await wire();
    start();
    expect(field('url').value).toBe('malerbetrieb-schneider.de');
    expect(field('kw').value).toBe('Maler Köln');
    expect(field('serperKey').value).toBe('sk');
    expect(field('psiKey').value).toBe(''); // a number is no key
    expect([field('ghRepo').value, field('ghBranch').value, field('ghBase').value]).toEqual(['', 'main', '']);
    expect(field('ghToken').value).toBe('github_pat_x');
  });
});

describe('key fields', () => {
  test.each(['serperKey', 'psiKey'])('%s stores the trimmed value on change and says so', async name => {
    loadPage();
    wire();
    const f = field(name);
    f.value = '  abc123 \t';
    f.dispatchEvent(new Event('change'));
    await vi.waitFor(() => expect(document.getElementById('toast')!.textContent).toBe('Gespeichert.'));
    expect(localStorage.getItem('or.' + name)).toBe('"abc123"');
    expect(f.value).toBe('  abc123 \t');
  });

  test('Auto-Fix fields are not saved on change', () => {
    loadPage();
    wire();
    field('ghRepo').value = 'a/b';
    field('ghRepo').dispatchEvent(new Event('change'));
    expect(localStorage.getItem('or.ghRepo')).toBeNull();
  });
});

describe('page-wide clicks', () => {
  test('a data-ext link opens outside and never navigates the page', () => {
    loadPage();
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    const link = document.querySelector<HTMLAnchorElement>('#v-settings a[data-ext]')!;
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    link.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    expect(open).toHaveBeenCalledWith('https://serper.dev', '_blank', 'noopener');
  });

  test('a click inside a rendered data-ext element counts too', () => {
    loadPage();
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    document.getElementById('checks')!.innerHTML = '<span data-ext="https://a.de/x"><b id="inner">Seite</b></span>';
    document.getElementById('inner')!.click();
    expect(open).toHaveBeenCalledWith('https://a.de/x', '_blank', 'noopener');
  });

  test('data-copy copies its value and shows "Code kopiert." even when the copy fails', async () => {
    loadPage();
    vi.stubGlobal('navigator', {});
    const exec = vi.fn(() => false);
    document.execCommand = exec as unknown as typeof document.execCommand;
    document.getElementById('checks')!.innerHTML = '<button id="cp" data-copy="<meta name=&quot;x&quot;>">Kopieren</button>';
    document.getElementById('cp')!.click();
    await vi.waitFor(() => expect(document.getElementById('toast')!.textContent).toBe('Code kopiert.'));
    expect(exec).toHaveBeenCalledWith('copy');
  });

  test('tab buttons switch views', () => {
    loadPage();
    wire();
    document.querySelector<HTMLButtonElement>('[data-tab="fix"]')!.click();
    expect(S.tab).toBe('fix');
    expect(document.getElementById('v-fix')!.hidden).toBe(false);
    expect(document.getElementById('v-analyse')!.hidden).toBe(true);
  });
});
