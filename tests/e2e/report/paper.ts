// Checks of a printed report on the word boxes poppler reads from the PDF.
import type { Grey, WordBox } from '../support/pdf';

/** Share of white pixels and of dark ones (text, rules) on a page. */
export function ink(grey: Grey): { white: number; dark: number } {
  let white = 0;
  let dark = 0;
  for (const v of grey.pixels) {
    if (v >= 250) white++;
    else if (v < 100) dark++;
  }
  const n = grey.pixels.length;
  return { white: white / n, dark: dark / n };
}

/** The report's side padding of 14 mm, in points, less a little for glyph overhang. */
const SIDE = (14 / 25.4) * 72 - 2;

/** Words that reach into the side margins or beyond the page: none when nothing overflows. */
export function withinWidth(words: WordBox[], pageWidth: number): string[] {
  return words
    .filter(w => w.xMin < SIDE || w.xMax > pageWidth - SIDE)
    .slice(0, 10)
    .map(w => `page ${w.page}: "${w.word.slice(0, 40)}" ${w.xMin.toFixed(1)}–${w.xMax.toFixed(1)}`);
}

const CATEGORIES = new Set(['Technik', 'Inhalt', 'Suchbegriff', 'Social', 'Tempo']);

/**
 * Pages on which the table of all checks goes on with the rest of a row from the page before.
 * The category is a single word on a row's first line, so on every page after the one where
 * the table starts, the first line (below a repeated table head, where the engine repeats
 * it) starts in the "Bereich" column exactly when no row was split. The footer line may
 * come first when the table ended with the page before.
 */
export function noRowSplit(words: WordBox[]): string[] {
  const faults: string[] = [];
  const isHead = (on: WordBox[], w: WordBox) =>
    w.word === 'Bereich' && on.some(o => o.word === 'Prüfpunkt' && Math.abs(o.yMin - w.yMin) < 1);
  const start = words.find(w => isHead(words.filter(o => o.page === w.page), w));
  if (!start) return ['no table of all checks found'];
  const pages = [...new Set(words.map(w => w.page))].filter(p => p > start.page);
  for (const page of pages) {
    const on = words.filter(w => w.page === page);
    const head = on.find(w => isHead(on, w));
    const below = on.filter(w => !head || w.yMin > head.yMax + 1).sort((a, b) => a.yMin - b.yMin || a.xMin - b.xMin);
    const first = below[0];
    if (!first) continue;
    const line = below.filter(w => Math.abs(w.yMin - first.yMin) < 1.5);
    const lead = line[0];
    if (line.some(w => w.word === 'Erstellt')) continue;
    if (Math.abs(lead.xMin - start.xMin) > 2 || !CATEGORIES.has(lead.word)) {
      faults.push(`page ${page}: the first table line is "${line.map(w => w.word).join(' ').slice(0, 60)}"`);
    }
  }
  return faults;
}

/**
 * Pages on which the table of all checks goes on without its head row at the top: every page
 * after the one where it starts that shows a row of it must begin with "Bereich Prüfpunkt Ergebnis".
 */
export function headRepeated(words: WordBox[]): string[] {
  const isHead = (on: WordBox[], w: WordBox) =>
    w.word === 'Bereich' && on.some(o => o.word === 'Prüfpunkt' && Math.abs(o.yMin - w.yMin) < 1);
  const start = words.find(w => isHead(words.filter(o => o.page === w.page), w));
  if (!start) return ['no table of all checks found'];
  const faults: string[] = [];
  const pages = [...new Set(words.map(w => w.page))].filter(p => p > start.page);
  for (const page of pages) {
    const on = words.filter(w => w.page === page);
    const rows = on.filter(w => CATEGORIES.has(w.word) && Math.abs(w.xMin - start.xMin) <= 2);
    if (!rows.length) continue;
    const top = Math.min(...on.map(w => w.yMin));
    const head = on.find(w => isHead(on, w));
    if (!head || head.yMin > top + 1) faults.push(`page ${page}: rows of the table without its head row on top`);
  }
  return faults;
}

const HEADINGS = ['Die wichtigsten Schritte', 'Vergleich mit der Konkurrenz', 'Alle Prüfpunkte', 'Bereich Prüfpunkt Ergebnis'];

/** Pages whose last line is a heading or a table head, left alone above a page break. */
export function orphanedHeadings(words: WordBox[]): string[] {
  const faults: string[] = [];
  const pages = [...new Set(words.map(w => w.page))];
  for (const page of pages.slice(0, -1)) {
    const on = words.filter(w => w.page === page);
    const lowest = Math.max(...on.map(w => w.yMin));
    const line = on.filter(w => Math.abs(w.yMin - lowest) < 1.5).sort((a, b) => a.xMin - b.xMin).map(w => w.word).join(' ');
    if (HEADINGS.includes(line)) faults.push(`page ${page} ends with "${line}"`);
  }
  return faults;
}

/**
 * Pages before the last whose text ends in their top quarter: a few rows or lines left alone,
 * the rest of the page blank, because what follows was forced onto the next page.
 */
export function strandedPages(words: WordBox[], pageHeight: number): string[] {
  const pages = [...new Set(words.map(w => w.page))].sort((a, b) => a - b);
  return pages.slice(0, -1).flatMap(page => {
    const on = words.filter(w => w.page === page);
    const end = Math.max(...on.map(w => w.yMax));
    if (end > pageHeight / 4) return [];
    const last = on.filter(w => Math.abs(w.yMax - end) < 1.5).sort((a, b) => a.xMin - b.xMin).map(w => w.word).join(' ');
    return [`page ${page} ends ${Math.round((end / pageHeight) * 100)} % down, with "${last.slice(0, 60)}"`];
  });
}

/**
 * A short table kept whole with its heading: the heading (its first two words) and the table's
 * last row (its first cell, left-aligned under the heading) stand on the same page.
 */
export function tableApart(words: WordBox[], heading: [string, string], lastRow: string): string[] {
  const h = words.find(w => w.word === heading[0] &&
    words.some(o => o.page === w.page && o.word === heading[1] && Math.abs(o.yMin - w.yMin) < 1.5));
  if (!h) return [`no heading "${heading.join(' ')}"`];
  const row = words.find(w => w.word === lastRow && Math.abs(w.xMin - h.xMin) < 12 &&
    (w.page > h.page || (w.page === h.page && w.yMin > h.yMin)));
  if (!row) return [`no row "${lastRow}" under "${heading.join(' ')}"`];
  return row.page === h.page ? [] : [`"${heading.join(' ')}" on page ${h.page}, its last row "${lastRow}" on page ${row.page}`];
}
