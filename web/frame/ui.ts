// Small services every view uses: element lookup, toast, busy overlay, confirmation dialog,
// clipboard, external links, tab switching.

import { S, TABS, type Tab } from './state';

export function $<T extends Element = HTMLElement>(sel: string, scope: ParentNode = document): T | null {
  return scope.querySelector(sel) as T | null;
}

export function $$<T extends Element = HTMLElement>(sel: string, scope: ParentNode = document): T[] {
  return Array.from(scope.querySelectorAll(sel)) as T[];
}

export function sleep(ms: number): Promise<void> {
  return new Promise(resolve => setTimeout(resolve, ms));
}

/** Opens an address in a new browsing context without opener; the desktop host diverts it. */
export function openExt(url: string | null | undefined): void {
  if (!url) return;
  window.open(url, '_blank', 'noopener');
}

let toastTimer: ReturnType<typeof setTimeout> | undefined;

/** Shows one message; a newer toast replaces it and runs for its own full duration. */
export function toast(msg: string, ms = 2600): void {
  const el = $('#toast');
  if (!el) return;
  el.textContent = msg;
  el.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => {
    el.hidden = true;
  }, ms);
}

/** Shows or hides the busy overlay; a given text replaces its line, hiding keeps the text. */
export function busy(on: boolean, text?: string): void {
  if (text !== undefined && text !== null) {
    const line = $('#loadingTxt');
    if (line) line.textContent = text;
  }
  const el = $('#loading');
  if (el) el.hidden = !on;
}

let closeOpenDialog: ((answer: boolean) => void) | null = null;

/** Asks for confirmation; resolves true for the confirm button, false for "Abbrechen". */
export function ask(title: string, body: string, yes = 'Ja, los'): Promise<boolean> {
  const dlg = $('#dlg');
  const t = $('#dlgT');
  const b = $('#dlgB');
  const yesBtn = $('#dlgYes');
  const noBtn = $('#dlgNo');
  if (!dlg || !t || !b || !yesBtn || !noBtn) return Promise.resolve(false);
  // One dialog at a time: a question still open counts as declined, so its caller never hangs.
  closeOpenDialog?.(false);
  t.textContent = title;
  b.innerHTML = body;
  yesBtn.textContent = yes;
  dlg.hidden = false;
  return new Promise<boolean>(resolve => {
    const close = (answer: boolean) => {
      yesBtn.removeEventListener('click', onYes);
      noBtn.removeEventListener('click', onNo);
      closeOpenDialog = null;
      dlg.hidden = true;
      resolve(answer);
    };
    const onYes = () => close(true);
    const onNo = () => close(false);
    yesBtn.addEventListener('click', onYes);
    noBtn.addEventListener('click', onNo);
    closeOpenDialog = close;
  });
}

/** Puts text on the clipboard; falls back to the copy command where the clipboard is refused. */
export async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    /* refused or missing: try the copy command */
  }
  const ta = document.createElement('textarea');
  ta.value = text;
  ta.setAttribute('readonly', '');
  ta.style.cssText = 'position:fixed;top:0;left:0;opacity:0';
  document.body.appendChild(ta);
  ta.select();
  let ok = false;
  try {
    ok = document.execCommand('copy');
  } catch {
    ok = false;
  }
  ta.remove();
  return ok;
}

/** Shows the view of one tab and marks its button. */
export function setTab(key: Tab): void {
  S.tab = key;
  for (const btn of $$('.seg button')) {
    const on = btn.getAttribute('data-tab') === key;
    btn.classList.toggle('on', on);
    btn.setAttribute('aria-selected', String(on));
  }
  for (const k of TABS) {
    const view = $('#v-' + k);
    if (view) view.hidden = k !== key;
  }
}
