// @vitest-environment jsdom
import { afterEach, describe, expect, test, vi } from 'vitest';
import { store } from '../../../web/frame/store';

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

describe('store.get', () => {
  test.each([
    ['missing entry', undefined, 'fallback'],
    ['broken JSON', '{"a":', 'fallback'],
    ['bare text (not JSON)', 'abc', 'fallback'],
    ['stored null', 'null', null],
    ['stored text', '"https://a.de"', 'https://a.de'],
    ['stored empty text', '""', ''],
    ['stored record', '{"eur":0.92,"t":5}', { eur: 0.92, t: 5 }],
  ])('%s', (_name, raw, want) => {
    if (raw !== undefined) localStorage.setItem('or.x', raw);
    expect(store.get('x', 'fallback')).toEqual(want);
  });

  test('reads only keys under "or."', () => {
    localStorage.setItem('x', '"foreign"');
    expect(store.get('x', 'd')).toBe('d');
  });

  test('unreadable storage gives the default', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('SecurityError');
    });
    expect(store.get('lastUrl', 'd')).toBe('d');
  });
});

describe('store.set', () => {
  test('writes JSON under "or." and round-trips', () => {
    store.set('lastCommit', { sha: 'abc', files: ['a.html'] });
    expect(localStorage.getItem('or.lastCommit')).toBe('{"sha":"abc","files":["a.html"]}');
    store.set('lastCommit', null);
    expect(store.get('lastCommit', 'd')).toBeNull();
  });

  test('a full storage is ignored silently', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(() => store.set('psiKey', 'k')).not.toThrow();
  });
});
