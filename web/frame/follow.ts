// Fields the app fills from the newest analysis (the competition's search term, Auto-Fix's live
// address): what the app put there follows the next analysis; what the user typed stays.

import { store } from './store';
import { $ } from './ui';

/** Name of the page-wide event an analysis announces when it is shown; detail: the result. */
export const ANALYSED = 'orvix:analysis';

const filledNow = new Map<string, string>();

/**
 * Puts `value` into the field `id` unless the user has typed something else there. With `keep`,
 * what the app filled is remembered across restarts, like the field itself.
 */
export function followField(id: string, value: string, keep = false): void {
  const field = $<HTMLInputElement>('#' + id);
  if (!field) return;
  const filled = keep ? store.get<unknown>('filled.' + id, null) : filledNow.get(id);
  const current = field.value.trim();
  if (current && current !== filled) return;
  field.value = value;
  if (keep) store.set('filled.' + id, value);
  else filledNow.set(id, value);
}
