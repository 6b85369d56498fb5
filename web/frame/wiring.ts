// Page-wide wiring, registered once at load, and the start-up that restores the last input.

import { TABS, type Tab } from './state';
import { store } from './store';
import { $, $$, copyText, openExt, setTab, toast } from './ui';

const KEY_FIELDS = ['serperKey', 'psiKey'] as const;
const GH_FIELDS = ['ghRepo', 'ghBranch', 'ghBase', 'ghToken'] as const;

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

export function wire(): void {
  document.addEventListener('click', onClick);

  for (const btn of $$('.seg button[data-tab]')) {
    const key = btn.getAttribute('data-tab') as Tab;
    if (TABS.includes(key)) btn.addEventListener('click', () => setTab(key));
  }

  for (const name of KEY_FIELDS) {
    const field = $<HTMLInputElement>('#' + name);
    if (!field) continue;
    field.value = text(store.get(name, ''));
    field.addEventListener('change', () => {
      store.set(name, field.value.trim());
      toast('Gespeichert.');
    });
  }

  // Saved by the repository scan, not on change.
  for (const name of GH_FIELDS) {
    const field = $<HTMLInputElement>('#' + name);
    if (field) field.value = text(store.get(name, name === 'ghBranch' ? 'main' : ''));
  }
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
