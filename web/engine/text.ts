// Text helpers shared by the extractor, the checks, the comparison and the repository scan.

/** Runs of white space (JS \s: Unicode spaces, line breaks, no-break spaces, BOM) become one blank; ends trimmed. */
export function clean(value: unknown): string {
  if (value === undefined || value === null) return '';
  // Single blanks are left alone: on long texts that saves most of the replacing.
  return String(value).replace(/\s\s+|[^\S ]/g, ' ').trim();
}

// A word starts with a letter or number and runs on over letters, numbers, ' ’ and -.
const WORD = /[\p{L}\p{N}][\p{L}\p{N}'’-]*/gu;

export function words(text: unknown): string[] {
  if (text === undefined || text === null) return [];
  return String(text).match(WORD) || [];
}

// Letter-or-number flags for the Basic Multilingual Plane, filled on first use: 1 yes, 2 no.
const LN_BMP = new Uint8Array(65536);
const LN = /[\p{L}\p{N}]/u;

function isLetterOrNumber(cp: number): boolean {
  if (cp < 128) return (cp >= 48 && cp <= 57) || (cp >= 65 && cp <= 90) || (cp >= 97 && cp <= 122);
  if (cp > 0xffff) return LN.test(String.fromCodePoint(cp));
  if (!LN_BMP[cp]) LN_BMP[cp] = LN.test(String.fromCharCode(cp)) ? 1 : 2;
  return LN_BMP[cp] === 1;
}

// Per ASCII character: 1 letter or number, 2 may continue a word (' and -), 0 neither.
const ASCII_CLASS = new Uint8Array(128);
for (let c = 0; c < 128; c++) ASCII_CLASS[c] = isLetterOrNumber(c) ? 1 : c === 39 || c === 45 ? 2 : 0;

/** Number of words, by the same rule as `words`, without building the list (long pages). */
export function wordCount(text: string): number {
  let n = 0;
  let inWord = false;
  for (let i = 0, len = text.length; i < len; i++) {
    let cp = text.charCodeAt(i);
    // Most of a page's text is ASCII: one table look-up each.
    if (cp < 128) {
      const k = ASCII_CLASS[cp];
      if (k === 1) {
        if (!inWord) n++;
        inWord = true;
      } else if (k === 0) inWord = false;
      continue;
    }
    if (cp >= 0xd800 && cp <= 0xdbff && i + 1 < len) {
      const lo = text.charCodeAt(i + 1);
      if (lo >= 0xdc00 && lo <= 0xdfff) {
        cp = (cp - 0xd800) * 0x400 + (lo - 0xdc00) + 0x10000;
        i++;
      }
    }
    if (isLetterOrNumber(cp)) {
      if (!inWord) n++;
      inWord = true;
    } else if (!(inWord && cp === 0x2019)) {
      inWord = false;
    }
  }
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

// "none" is shorthand for "noindex, nofollow"; as a directive it stands alone between
// the text's ends, commas, colons (user-agent prefix) or white space.
const NONE_DIRECTIVE = /(?:^|[\s,:])none(?=$|[\s,:])/i;

/** Whether robots directives (meta content or X-Robots-Tag) keep the page out of Google. */
export function blocksIndexing(directives: string | null | undefined): boolean {
  const text = directives ?? '';
  return /noindex/i.test(text) || NONE_DIRECTIVE.test(text);
}
