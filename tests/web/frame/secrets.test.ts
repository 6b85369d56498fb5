// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadPage } from './page';

// The host's commands as the desktop host answers them: a keyring that can be missing
// (the keys then live in the host's memory) and the host's refusals.
function fakeHost(opts: { keyring?: boolean } = {}) {
  const keyring = new Map<string, string>();
  const memory = new Map<string, string>();
  const calls: [string, unknown][] = [];
  const kept = () => (opts.keyring === false ? 'memory' : 'keyring');
  const invoke = vi.fn(async (cmd: string, args: { name: string; value?: string }) => {
    calls.push([cmd, args]);
    const where = opts.keyring === false ? memory : keyring;
    if (cmd === 'secret_get') return { value: where.get(args.name) ?? null, kept: kept() };
    if (cmd === 'secret_delete') return where.delete(args.name), { kept: kept() };
    if (cmd === 'secret_set') {
      if (/[\x00-\x1f]/.test(args.value ?? '')) throw 'Der Schlüssel darf keine Zeilenumbrüche oder Steuerzeichen enthalten.';
      where.set(args.name, args.value!);
      return { kept: kept() };
    }
    throw 'unbekannter Befehl';
  });
  (globalThis as any).__orvixIpc = { invoke };
  return { keyring, memory, calls, invoke };
}

// The module keeps what it read and whether it migrated; each test starts with a fresh page.
async function fresh() {
  vi.resetModules();
  return import('../../../web/frame/secrets');
}

beforeEach(() => localStorage.clear());
afterEach(() => {
  delete (globalThis as any).__orvixIpc;
});

describe('plain web page (no host)', () => {
  it('keeps the keys in local storage as before', async () => {
    const { getSecret, setSecret } = await fresh();
    await setSecret('serperKey', 'sk-1');
    expect(localStorage.getItem('or.serperKey')).toBe('"sk-1"');
    expect(await getSecret('serperKey')).toBe('sk-1');
    localStorage.setItem('or.psiKey', '42');
    expect(await getSecret('psiKey')).toBe(''); // a number is no key
  });
});

describe('desktop host', () => {
  it('stores, reads and deletes through the host, never in local storage', async () => {
    const host = fakeHost();
    const { getSecret, setSecret } = await fresh();
    await setSecret('ghToken', 'github_pat_11A');
    expect(host.keyring.get('ghToken')).toBe('github_pat_11A');
    expect(await getSecret('ghToken')).toBe('github_pat_11A');
    expect(Object.keys(localStorage)).toEqual([]);
    await setSecret('ghToken', '');
    expect(host.calls.at(-1)).toEqual(['secret_delete', { name: 'ghToken' }]);
    expect(await getSecret('ghToken')).toBe('');
  });

  it('reads a key from the host once and then keeps it, as the GitHub client asks for every request', async () => {
    const host = fakeHost();
    host.keyring.set('ghToken', 'tok');
    const { getSecret } = await fresh();
    expect(await Promise.all([getSecret('ghToken'), getSecret('ghToken')])).toEqual(['tok', 'tok']);
    await getSecret('ghToken');
    expect(host.calls.filter(([c]) => c === 'secret_get')).toHaveLength(2);
  });

  it('a refused key fails with the host message and changes nothing', async () => {
    const host = fakeHost();
    host.keyring.set('psiKey', 'old');
    const { getSecret, setSecret } = await fresh();
    await expect(setSecret('psiKey', 'a\nb')).rejects.toThrow('Der Schlüssel darf keine Zeilenumbrüche oder Steuerzeichen enthalten.');
    expect(await getSecret('psiKey')).toBe('old');
    expect(host.keyring.get('psiKey')).toBe('old');
  });

  it('a host that does not answer leaves the reader with no key, not a failure', async () => {
    (globalThis as any).__orvixIpc = { invoke: () => Promise.reject('nicht erlaubt') };
    const { getSecret } = await fresh();
    expect(await getSecret('serperKey')).toBe('');
  });
});

describe('moving keys of earlier versions out of local storage', () => {
  it('moves each into the keyring and removes it from local storage only after the keyring confirmed', async () => {
    const host = fakeHost();
    let confirm!: () => void;
    const held = new Promise<void>(r => (confirm = r));
    const real = host.invoke.getMockImplementation()!;
    host.invoke.mockImplementation(async (cmd, args) => {
      if (cmd === 'secret_set' && args.name === 'ghToken') await held;
      return real(cmd, args);
    });
    localStorage.setItem('or.ghToken', '"github_pat_old"');
    localStorage.setItem('or.serperKey', '"sk-old"');
    localStorage.setItem('or.ghRepo', '"anna/site"');
    const { getSecret } = await fresh();
    const read = getSecret('serperKey');
    await vi.waitFor(() => expect(host.invoke).toHaveBeenCalledTimes(1));
    expect(localStorage.getItem('or.ghToken')).toBe('"github_pat_old"'); // not yet confirmed
    confirm();
    expect(await read).toBe('sk-old');
    expect(host.keyring).toEqual(new Map([['ghToken', 'github_pat_old'], ['serperKey', 'sk-old']]));
    expect(Object.keys(localStorage)).toEqual(['or.ghRepo']); // other settings stay
  });

  it.each([
    ['no keyring (host memory only)', { keyring: false }, '"sk-old"'],
    ['the host refuses the old value', { keyring: true }, '"sk\\nold"'],
  ])('leaves the old entry where it is when %s', async (_, opts, stored) => {
    fakeHost(opts);
    localStorage.setItem('or.serperKey', stored);
    const { getSecret } = await fresh();
    await getSecret('psiKey');
    expect(localStorage.getItem('or.serperKey')).toBe(stored);
  });

  it('drops entries that hold no key', async () => {
    const host = fakeHost();
    localStorage.setItem('or.psiKey', '""');
    localStorage.setItem('or.ghToken', '42');
    const { getSecret } = await fresh();
    await getSecret('psiKey');
    expect(Object.keys(localStorage)).toEqual([]);
    expect(host.calls.filter(([c]) => c === 'secret_set')).toEqual([]);
  });
});

describe('settings view', () => {
  const notes = () => [...document.querySelectorAll<HTMLElement>('.keyMem')];

  it.each([
    ['no keyring: the sentence shows beside the fields', false, false],
    ['keyring: no sentence', true, true],
  ])('%s', async (_, keyring, hidden) => {
    const host = fakeHost({ keyring });
    (keyring ? host.keyring : host.memory).set('serperKey', 'sk');
    host.keyring.set('ghToken', 'tok');
    loadPage();
    await fresh();
    const { wire } = await import('../../../web/frame/wiring');
    await wire();
    expect(notes().length).toBeGreaterThanOrEqual(1);
    expect(notes().map(n => n.hidden)).toEqual(notes().map(() => hidden));
    expect(notes()[0].textContent).toBe(
      'Kein Schlüsselbund erreichbar: Deine Schlüssel gelten nur, bis du Orvix Ranking schließt, und werden nirgends gespeichert.');
    expect((document.getElementById('serperKey') as HTMLInputElement).value).toBe('sk');
  });

  it('a key changed in its field goes to the host trimmed; a refusal is shown instead of "Gespeichert."', async () => {
    const host = fakeHost();
    loadPage();
    await fresh();
    const { wire } = await import('../../../web/frame/wiring');
    await wire();
    const f = document.getElementById('psiKey') as HTMLInputElement;
    f.value = '  AIza-1 ';
    f.dispatchEvent(new Event('change'));
    await vi.waitFor(() => expect(document.getElementById('toast')!.textContent).toBe('Gespeichert.'));
    expect(host.keyring.get('psiKey')).toBe('AIza-1');
    expect(localStorage.getItem('or.psiKey')).toBeNull();
    f.value = 'AIza\u0007';
    f.dispatchEvent(new Event('change'));
    await vi.waitFor(() => expect(document.getElementById('toast')!.textContent).toMatch(/Steuerzeichen/));
    expect(host.keyring.get('psiKey')).toBe('AIza-1');
  });
});
