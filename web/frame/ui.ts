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

let endBusyCancel: (() => void) | null = null;

/** Offers „Abbrechen“ under the busy line, as a button and on Escape, until the overlay hides. */
function offerCancel(cancel: () => void): void {
  const stop = $<HTMLButtonElement>('#loadingStop');
  if (!stop) return;
  const back = document.activeElement instanceof HTMLElement && document.activeElement !== document.body ? document.activeElement : null;
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    cancel();
  };
  stop.hidden = false;
  stop.onclick = () => cancel();
  // On the document: the overlay covers the window, so no field behind it may take the key.
  document.addEventListener('keydown', onKey, true);
  // The field that started the work must not start it again behind the overlay.
  stop.focus();
  endBusyCancel = () => {
    document.removeEventListener('keydown', onKey, true);
    stop.onclick = null;
    const hadFocus = document.activeElement === stop;
    stop.hidden = true;
    if (hadFocus && back?.isConnected) back.focus();
  };
}

/**
 * Shows or hides the busy overlay; a given text replaces its line, hiding keeps the text. With
 * `cancel`, the overlay offers „Abbrechen“ (button and Escape), which calls it.
 */
export function busy(on: boolean, text?: string, cancel?: () => void): void {
  if (text !== undefined && text !== null) {
    const line = $('#loadingTxt');
    if (line) line.textContent = text;
  }
  const el = $('#loading');
  if (el) el.hidden = !on;
  if (!on || cancel) {
    endBusyCancel?.();
    endBusyCancel = null;
  }
  if (on && cancel) offerCancel(cancel);
}

let closeOpenDialog: ((answer: boolean) => void) | null = null;

const FOCUSABLE = 'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), summary, [tabindex]:not([tabindex="-1"])';

/** Tab and Shift+Tab go round the dialog's own controls; Escape answers "Abbrechen". */
function keepKeysIn(box: HTMLElement, e: KeyboardEvent, cancel: () => void): void {
  if (e.key === 'Escape') {
    e.preventDefault();
    cancel();
    return;
  }
  // WebKitGTK names Shift+Tab (ISO_Left_Tab) "Unidentified"; its code is still the Tab key.
  if (e.key !== 'Tab' && e.code !== 'Tab') return;
  const all = $$<HTMLElement>(FOCUSABLE, box).filter(el => !el.closest('[hidden]'));
  if (!all.length) return;
  const first = all[0];
  const last = all[all.length - 1];
  const at = document.activeElement;
  if (e.shiftKey ? at === first || !box.contains(at) : at === last || !box.contains(at)) {
    e.preventDefault();
    (e.shiftKey ? last : first).focus();
  }
}

/**
 * Asks for confirmation; resolves true for the confirm button, false for "Abbrechen" or Escape.
 * The focus moves into the dialog (onto "Abbrechen", the harmless answer), stays there, and
 * goes back where it was when the dialog closes.
 */
export function ask(title: string, body: string, yes = 'Ja, los'): Promise<boolean> {
  const dlg = $('#dlg');
  const t = $('#dlgT');
  const b = $('#dlgB');
  const yesBtn = $('#dlgYes');
  const noBtn = $('#dlgNo');
  const box = $('#dlg .dlg');
  if (!dlg || !box || !t || !b || !yesBtn || !noBtn) return Promise.resolve(false);
  // One dialog at a time: a question still open counts as declined, so its caller never hangs.
  closeOpenDialog?.(false);
  const back = document.activeElement instanceof HTMLElement && document.activeElement !== document.body ? document.activeElement : null;
  t.textContent = title;
  b.innerHTML = body;
  yesBtn.textContent = yes;
  dlg.hidden = false;
  // A list longer than its box scrolls; WebKit scrolls it by keys only when it can take the focus.
  for (const list of $$('ul, ol', b)) if (list.scrollHeight > list.clientHeight) list.tabIndex = 0;
  noBtn.focus();
  return new Promise<boolean>(resolve => {
    const close = (answer: boolean) => {
      yesBtn.removeEventListener('click', onYes);
      noBtn.removeEventListener('click', onNo);
      document.removeEventListener('keydown', onKey, true);
      closeOpenDialog = null;
      dlg.hidden = true;
      if (back?.isConnected) back.focus();
      resolve(answer);
    };
    const onYes = () => close(true);
    const onNo = () => close(false);
    const onKey = (e: KeyboardEvent) => keepKeysIn(box, e, onNo);
    yesBtn.addEventListener('click', onYes);
    noBtn.addEventListener('click', onNo);
    // On the document: a click on the dimmed backdrop must not let Tab out to the page behind.
    document.addEventListener('keydown', onKey, true);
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
