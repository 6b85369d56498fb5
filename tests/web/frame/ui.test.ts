// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { S, type Tab } from '../../../web/frame/state';
import { $, $$, ask, busy, copyText, openExt, setTab, toast } from '../../../web/frame/ui';
import { loadPage } from './page';

beforeEach(loadPage);
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('toast', () => {
  test('hides after its duration', () => {
    vi.useFakeTimers();
    toast('Gespeichert.');
    const el = $('#toast')!;
    expect(el.hidden).toBe(false);
    expect(el.textContent).toBe('Gespeichert.');
    vi.advanceTimersByTime(2599);
    expect(el.hidden).toBe(false);
    vi.advanceTimersByTime(1);
    expect(el.hidden).toBe(true);
  });

  test('a second toast replaces the first and runs its own full duration', () => {
    vi.useFakeTimers();
    toast('erste');
    vi.advanceTimersByTime(2000);
    toast('zweite', 3500);
    const el = $('#toast')!;
    expect(el.textContent).toBe('zweite');
    vi.advanceTimersByTime(3499); // well past the first toast's end
    expect(el.hidden).toBe(false);
    vi.advanceTimersByTime(1);
    expect(el.hidden).toBe(true);
  });
});

describe('busy', () => {
  test('shows with a text, hides keeping it', () => {
    expect($('#loadingTxt')!.textContent).toBe('Analysiere …');
    busy(true, 'Analysiere a.de …');
    expect($('#loading')!.hidden).toBe(false);
    busy(false);
    expect($('#loading')!.hidden).toBe(true);
    expect($('#loadingTxt')!.textContent).toBe('Analysiere a.de …');
  });
});

describe('ask', () => {
  function countListeners() {
    const live = new Map<EventTarget, number>();
    const add = EventTarget.prototype.addEventListener;
    const remove = EventTarget.prototype.removeEventListener;
    vi.spyOn(EventTarget.prototype, 'addEventListener').mockImplementation(function (this: EventTarget, ...a: Parameters<typeof add>) {
      live.set(this, (live.get(this) ?? 0) + 1);
      return add.apply(this, a);
    });
    vi.spyOn(EventTarget.prototype, 'removeEventListener').mockImplementation(function (this: EventTarget, ...a: Parameters<typeof remove>) {
      live.set(this, (live.get(this) ?? 0) - 1);
      return remove.apply(this, a);
    });
    return live;
  }

  test.each([
    ['dlgYes', true],
    ['dlgNo', false],
  ])('%s answers %s, hides the dialog and leaves no handler', async (button, want) => {
    const live = countListeners();
    const answer = ask('Änderungen speichern?', '<p>3 Dateien</p><ul><li>a.html</li></ul>', 'Ja, speichern');
    expect($('#dlg')!.hidden).toBe(false);
    expect($('#dlgT')!.textContent).toBe('Änderungen speichern?');
    expect($('#dlgB')!.querySelectorAll('li')).toHaveLength(1);
    expect($('#dlgYes')!.textContent).toBe('Ja, speichern');
    $('#' + button)!.click();
    await expect(answer).resolves.toBe(want);
    expect($('#dlg')!.hidden).toBe(true);
    expect(live.get($('#dlgYes')!)).toBe(0);
    expect(live.get($('#dlgNo')!)).toBe(0);
    expect(live.get(document) ?? 0).toBe(0);
  });

  const key = (k: string, shiftKey = false, code = k) => {
    const e = new KeyboardEvent('keydown', { key: k, code, shiftKey, bubbles: true, cancelable: true });
    (document.activeElement ?? document.body).dispatchEvent(e);
    return e.defaultPrevented;
  };

  test('takes the focus, answers Escape as „Abbrechen“ and gives the focus back', async () => {
    $<HTMLInputElement>('#url')!.focus();
    const answer = ask('Sicher?', '<p>x</p>');
    expect(document.activeElement?.id).toBe('dlgNo');
    expect(key('Escape')).toBe(true);
    await expect(answer).resolves.toBe(false);
    expect($('#dlg')!.hidden).toBe(true);
    expect(document.activeElement?.id).toBe('url');
    // Closed: keys belong to the page again.
    expect(key('Escape')).toBe(false);
  });

  test('Tab and Shift+Tab go round the dialog, its body\'s links included', async () => {
    $<HTMLInputElement>('#url')!.focus();
    const answer = ask('Sicher?', '<p><a href="https://a.de/" data-ext="https://a.de/">Link</a></p>');
    const link = $('#dlgB a')!;
    $('#dlgYes')!.focus();
    expect(key('Tab')).toBe(true);
    expect(document.activeElement).toBe(link);
    expect(key('Tab', true)).toBe(true);
    expect(document.activeElement?.id).toBe('dlgYes');
    // WebKitGTK reports Shift+Tab as key "Unidentified" with the Tab key's code.
    expect(key('Tab')).toBe(true);
    expect(key('Unidentified', true, 'Tab')).toBe(true);
    expect(document.activeElement?.id).toBe('dlgYes');
    // Between the first and the last the browser moves the focus itself.
    $('#dlgNo')!.focus();
    expect(key('Tab')).toBe(false);
    // A click on the backdrop leaves the focus on the page: Tab brings it back in.
    $<HTMLInputElement>('#url')!.focus();
    expect(key('Tab')).toBe(true);
    expect(document.activeElement).toBe(link);
    $('#dlgYes')!.click();
    await expect(answer).resolves.toBe(true);
    expect(document.activeElement?.id).toBe('url');
  });

  test('title is text, not markup; default label', async () => {
    const answer = ask('<img src=x onerror=alert(1)>', '');
    expect($('#dlgT')!.querySelector('img')).toBeNull();
    expect($('#dlgYes')!.textContent).toBe('Ja, los');
    $('#dlgNo')!.click();
    await answer;
  });

  test('a second question declines the one still open', async () => {
    const first = ask('Eins', '');
    const second = ask('Zwei', '');
    await expect(first).resolves.toBe(false);
    $('#dlgYes')!.click();
    await expect(second).resolves.toBe(true);
  });
});

describe('copyText', () => {
  test('uses the clipboard when it works', async () => {
    const writeText = vi.fn().mockResolvedValue(undefined);
    vi.stubGlobal('navigator', { clipboard: { writeText } });
    const exec = (document.execCommand = vi.fn(() => true));
    await expect(copyText('abc')).resolves.toBe(true);
    expect(writeText).toHaveBeenCalledWith('abc');
    expect(exec).not.toHaveBeenCalled();
    vi.unstubAllGlobals();
  });

  test.each([
    ['copy command succeeds', () => true, true],
    ['copy command fails', () => false, false],
    ['copy command throws', () => { throw new Error('no'); }, false],
  ])('refused clipboard falls back: %s', async (_name, impl, want) => {
    vi.stubGlobal('navigator', { clipboard: { writeText: vi.fn().mockRejectedValue(new Error('denied')) } });
    let seen: { value: string; selected: string; position: string; opacity: string } | null = null;
    document.execCommand = vi.fn((cmd: string) => {
      expect(cmd).toBe('copy');
      const area = document.querySelector('textarea:not(#rivals)') as HTMLTextAreaElement;
      seen = {
        value: area.value,
        selected: area.value.slice(area.selectionStart, area.selectionEnd),
        position: area.style.position,
        opacity: area.style.opacity,
      };
      return impl();
    }) as typeof document.execCommand;
    await expect(copyText('Schritt 1\nSchritt 2')).resolves.toBe(want);
    expect(seen).toEqual({ value: 'Schritt 1\nSchritt 2', selected: 'Schritt 1\nSchritt 2', position: 'fixed', opacity: '0' });
    expect(document.querySelectorAll('textarea')).toHaveLength(1); // only the page's own #rivals
    vi.unstubAllGlobals();
  });

  test('no clipboard interface at all falls back too', async () => {
    vi.stubGlobal('navigator', {});
    document.execCommand = vi.fn(() => true);
    await expect(copyText('x')).resolves.toBe(true);
    vi.unstubAllGlobals();
  });
});

describe('setTab', () => {
  const KEYS: Tab[] = ['analyse', 'konkurrenz', 'fix', 'settings'];
  test.each(KEYS)('%s', key => {
    setTab(key);
    expect(S.tab).toBe(key);
    const on = $$('.seg button').filter(b => b.classList.contains('on')).map(b => b.dataset.tab);
    expect(on).toEqual([key]);
    const shown = KEYS.filter(k => !$('#v-' + k)!.hidden);
    expect(shown).toEqual([key]);
  });
});

describe('openExt', () => {
  test('opens in a new context without opener; empty address does nothing', () => {
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    openExt('');
    openExt(null);
    expect(open).not.toHaveBeenCalled();
    openExt('https://kalmundo.de');
    expect(open).toHaveBeenCalledWith('https://kalmundo.de', '_blank', 'noopener');
  });
});
