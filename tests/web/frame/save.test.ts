// @vitest-environment jsdom
// Saving a file: the host's save dialog in the desktop app, the browser's download on the plain page.
import { afterEach, describe, expect, test, vi } from 'vitest';
import { saveText } from '../../../web/frame/save';

const g = globalThis as { __orvixIpc?: unknown };
afterEach(() => {
  delete g.__orvixIpc;
  vi.restoreAllMocks();
});

describe('in the desktop app: the host command save_file', () => {
  test.each<[string, () => Promise<unknown>, string | null | Error]>([
    ['saved: the file\'s place', async () => ({ path: '/home/anna/Downloads/website-a.de.csv' }), '/home/anna/Downloads/website-a.de.csv'],
    ['cancelled: null, nothing to say', async () => null, null],
    ['refused with the host\'s German text', () => Promise.reject('Die Datei konnte nicht gespeichert werden: Keine Berechtigung'),
      new Error('Die Datei konnte nicht gespeichert werden: Keine Berechtigung')],
    ['an answer without a path is no success', async () => ({ path: 42 }), new Error('Die Datei konnte nicht gespeichert werden.')],
    ['an empty path neither', async () => ({ path: '' }), new Error('Die Datei konnte nicht gespeichert werden.')],
  ])('%s', async (_, answer, want) => {
    const invoke = vi.fn(answer);
    g.__orvixIpc = { invoke };
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click');
    const saved = saveText('website-a.de.csv', '\uFEFFAdresse;Status\r\n', 'text/csv;charset=utf-8');
    if (want instanceof Error) await expect(saved).rejects.toThrow(want.message);
    else await expect(saved).resolves.toBe(want);
    expect(invoke).toHaveBeenCalledWith('save_file', { name: 'website-a.de.csv', text: '\uFEFFAdresse;Status\r\n' });
    expect(click).not.toHaveBeenCalled();
  });
});

test('on the plain page: the browser downloads the file under its name', async () => {
  let blob: Blob | null = null;
  URL.createObjectURL = vi.fn((b: Blob) => { blob = b; return 'blob:x'; });
  URL.revokeObjectURL = vi.fn();
  let clicked: HTMLAnchorElement | null = null;
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) { clicked = this; });
  await expect(saveText('website-a.de.csv', 'a;b', 'text/csv;charset=utf-8')).resolves.toBe('');
  expect([clicked!.download, clicked!.href, clicked!.isConnected]).toEqual(['website-a.de.csv', 'blob:x', false]);
  expect([blob!.size, blob!.type]).toEqual([3, 'text/csv;charset=utf-8']);
});
