// Page-wide wiring, registered once at load, and the start-up that restores the last input.

import { getSecret, setSecret, watchKeyStore } from './secrets';
import { TABS, type Tab } from './state';
import { store } from './store';
import { $, $$, copyText, openExt, setTab, toast } from './ui';

const KEY_FIELDS = ['serperKey', 'psiKey'] as const;
const KEY_FAIL_MS = 5000;

function text(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

function onClick(e: MouseEvent): void {
  const target = e.target instanceof Element ? e.target : null;
  if (!target) return;
  const ext = target.closest('[data-ext]');
  if (ext) {
    e.preventDefault();
    openExt(ext.getAttribute('data-ext'));
    return;
  }
  const copy = target.closest('[data-copy]');
  if (copy) {
    e.preventDefault();
    // The toast follows the attempt whatever its outcome.
    void copyText(copy.getAttribute('data-copy') ?? '').then(() => toast('Code kopiert.'));
  }
}

/** Fills a key field once its key has been read, unless the user has typed meanwhile. */
async function fillKey(name: 'serperKey' | 'psiKey' | 'ghToken'): Promise<void> {
  const field = $<HTMLInputElement>('#' + name);
  if (!field) return;
  const value = await getSecret(name);
  if (field.value === '') field.value = value;
}

/** Wires the page; the promise settles when the key fields hold their stored keys. */
export function wire(): Promise<void> {
  document.addEventListener('click', onClick);

  for (const btn of $$('.seg button[data-tab]')) {
    const key = btn.getAttribute('data-tab') as Tab;
    if (TABS.includes(key)) btn.addEventListener('click', () => setTab(key));
  }

  watchKeyStore(memoryOnly => {
    for (const note of $$('.keyMem')) note.hidden = !memoryOnly;
  });
  for (const name of KEY_FIELDS) {
    const field = $<HTMLInputElement>('#' + name);
    if (!field) continue;
    field.addEventListener('change', () => {
      setSecret(name, field.value.trim()).then(
        () => toast('Gespeichert.'),
        (e: Error) => toast(e.message, KEY_FAIL_MS),
      );
    });
  }

  // Repository, branch and live address are the opened site's (its workspace); the branch starts as "main".
  const branch = $<HTMLInputElement>('#ghBranch');
  if (branch && !branch.value) branch.value = 'main';
  return Promise.all([...KEY_FIELDS, 'ghToken' as const].map(fillKey)).then(() => undefined);
}

/** Restores the last address and search term and puts the cursor into the address field. */
export function start(): void {
  const url = $<HTMLInputElement>('#url');
  const kw = $<HTMLInputElement>('#kw');
  if (kw) kw.value = text(store.get('lastKw', ''));
  if (url) {
    url.value = text(store.get('lastUrl', ''));
    url.focus();
  }
}
