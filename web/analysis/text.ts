// Text helpers shared by the extractor, the checks, the comparison and the repository scan.

/** Runs of white space (JS \s: Unicode spaces, line breaks, no-break spaces, BOM) become one blank; ends trimmed. */
export function clean(value: unknown): string {
  if (value === undefined || value === null) return '';
  return String(value).replace(/\s+/g, ' ').trim();
}

// A word starts with a letter or number and runs on over letters, numbers, ' ’ and -.
const WORD = /[\p{L}\p{N}][\p{L}\p{N}'’-]*/gu;

export function words(text: unknown): string[] {
  if (text === undefined || text === null) return [];
  return String(text).match(WORD) || [];
}

/** Number of words without building the list; same rule as `words`. */
export function wordCount(text: string): number {
  WORD.lastIndex = 0;
  let n = 0;
  while (WORD.exec(text)) n++;
  return n;
}

const FOLD: Record<string, string> = { 'ä': 'ae', 'ö': 'oe', 'ü': 'ue', 'ß': 'ss' };

/** Cleaned, lower-cased, umlauts and ß spelled out, so "Bäcker" and "baecker" compare equal. */
export function kwNorm(text: unknown): string {
  return clean(text).toLowerCase().replace(/[äöüß]/g, c => FOLD[c]);
}

/** 2 when the whole term occurs in the text, 1 when each of its longer words does, else 0. Substrings count. */
export function kwHit(text: unknown, term: unknown): 0 | 1 | 2 {
  const t = kwNorm(term);
  // A term of blanks only would otherwise be "found" in every text.
  if (!t) return 0;
  const x = kwNorm(text);
  if (!x) return 0;
  if (x.includes(t)) return 2;
  const parts = t.split(/[\s-]+/).filter(p => p.length > 2);
  return parts.length > 0 && parts.every(p => x.includes(p)) ? 1 : 0;
}
