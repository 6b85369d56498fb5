// The GitHub token and the Serper and PageSpeed keys: in the desktop host they live in the
// desktop's keyring (host commands secret_get/secret_set/secret_delete), never in local storage.
// The plain web page has no host and keeps them in local storage, as every other setting.

import { hostIpc as host, type Ipc } from './ipc';
import { store } from './store';

export const SECRET_NAMES = ['ghToken', 'serperKey', 'psiKey'] as const;
export type SecretName = (typeof SECRET_NAMES)[number];

function text(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

// The page is the keyring's only writer, so a key read once stays valid until it sets another.
const known = new Map<SecretName, string>();
let memoryOnly = false;
let watcher: (memoryOnly: boolean) => void = () => {};

/** Called with true whenever the host says the keys live only in its memory (no keyring reachable). */
export function watchKeyStore(fn: (memoryOnly: boolean) => void): void {
  watcher = fn;
  fn(memoryOnly);
}

function noteKept(answer: unknown): void {
  const kept = answer && typeof answer === 'object' ? (answer as { kept?: unknown }).kept : undefined;
  if (kept !== 'keyring' && kept !== 'memory') return;
  memoryOnly = kept === 'memory';
  watcher(memoryOnly);
}

function failure(e: unknown): Error {
  return new Error(typeof e === 'string' && e ? e : e instanceof Error && e.message ? e.message : 'Schlüssel konnte nicht gespeichert werden.');
}

// Earlier versions kept the keys in local storage. Each moves into the keyring and leaves
// local storage only once the keyring has confirmed the write; with the host's memory only,
// the old entry stays, so the key still works after the next start.
let migration: Promise<void> | null = null;

async function migrate(ipc: Ipc): Promise<void> {
  for (const name of SECRET_NAMES) {
    const old = store.get<unknown>(name, undefined);
    if (old === undefined) continue;
    if (typeof old !== 'string' || old === '') {
      store.remove(name); // holds no key
      continue;
    }
    try {
      const answer = await ipc.invoke('secret_set', { name, value: old });
      noteKept(answer);
      if ((answer as { kept?: unknown } | null)?.kept === 'keyring') store.remove(name);
    } catch {
      /* refused (no valid key) or no answer: the entry stays as it was */
    }
  }
}

function migrated(ipc: Ipc): Promise<void> {
  return (migration ??= migrate(ipc));
}

/** The stored key, or the empty text when none is stored or it cannot be read. */
export async function getSecret(name: SecretName): Promise<string> {
  const ipc = host();
  if (!ipc) return text(store.get<unknown>(name, ''));
  await migrated(ipc);
  const hit = known.get(name);
  if (hit !== undefined) return hit;
  try {
    const answer = await ipc.invoke('secret_get', { name });
    noteKept(answer);
    const value = text((answer as { value?: unknown } | null)?.value);
    known.set(name, value);
    return value;
  } catch {
    return '';
  }
}

/** Stores the key; the empty text deletes it. Fails with the host's German message when it refuses. */
export async function setSecret(name: SecretName, value: string): Promise<void> {
  const ipc = host();
  if (!ipc) return store.set(name, value);
  await migrated(ipc);
  let answer: unknown;
  try {
    answer = await ipc.invoke(value ? 'secret_set' : 'secret_delete', value ? { name, value } : { name });
  } catch (e) {
    throw failure(e);
  }
  known.set(name, value);
  noteKept(answer);
  // The user's new key replaces any copy an earlier version left in clear.
  store.remove(name);
}
