// Reads a printed PDF with Debian's poppler-utils: page size and count, the text per page,
// the box of every word, and a picture of a page.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, statSync } from 'node:fs';

export interface PdfInfo {
  pages: number;
  /** Page size in PostScript points, rounded to one decimal. */
  width: number;
  height: number;
  title: string;
}

/** A4 in PostScript points. */
export const A4 = { width: 595.3, height: 841.9 };

/** Engines round the page to whole device pixels; within a point is A4. */
export function isA4(info: Pick<PdfInfo, 'width' | 'height'>): boolean {
  return Math.abs(info.width - A4.width) < 1 && Math.abs(info.height - A4.height) < 1;
}

export function pdfInfo(file: string): PdfInfo {
  const out = execFileSync('pdfinfo', [file], { encoding: 'utf8' });
  const field = (name: string) => new RegExp(`^${name}:\\s*(.*)$`, 'm').exec(out)?.[1] ?? '';
  const size = /^Page size:\s*([\d.]+) x ([\d.]+) pts/m.exec(out);
  return {
    pages: Number(field('Pages')),
    width: Math.round(Number(size?.[1]) * 10) / 10,
    height: Math.round(Number(size?.[2]) * 10) / 10,
    title: field('Title'),
  };
}

/** The text of each page, in reading order, with runs of white space made single blanks. */
export function pageTexts(file: string): string[] {
  const out = execFileSync('pdftotext', ['-enc', 'UTF-8', file, '-'], { encoding: 'utf8' });
  // pdftotext ends every page with a form feed.
  return out.split('\f').slice(0, -1).map(t => t.replace(/\s+/g, ' ').trim());
}

export interface WordBox {
  page: number;
  word: string;
  xMin: number;
  xMax: number;
  yMin: number;
  yMax: number;
}

/** Every word with its box in points, from pdftotext's bounding-box output. */
export function wordBoxes(file: string): WordBox[] {
  const html = execFileSync('pdftotext', ['-bbox', '-enc', 'UTF-8', file, '-'], { encoding: 'utf8' });
  const words: WordBox[] = [];
  let page = 0;
  const re = /<page\b|<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g;
  for (const m of html.matchAll(re)) {
    if (!m[1]) { page++; continue; }
    words.push({
      page, word: decode(m[5]),
      xMin: Number(m[1]), yMin: Number(m[2]), xMax: Number(m[3]), yMax: Number(m[4]),
    });
  }
  return words;
}

function decode(s: string): string {
  return s.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&amp;/g, '&');
}

/** Renders one page as PNG (file name without extension); returns the PNG's path. */
export function renderPage(file: string, page: number, outBase: string, dpi = 80): string {
  execFileSync('pdftoppm', ['-png', '-r', String(dpi), '-f', String(page), '-l', String(page), '-singlefile', file, outBase]);
  return outBase + '.png';
}

export interface Grey {
  width: number;
  height: number;
  /** One byte per pixel, 0 black to 255 white, row by row. */
  pixels: Buffer;
}

/** One page as grey levels at a low resolution, for checks of paper and ink. */
export function pageGrey(file: string, page: number, dpi = 30): Grey {
  const pgm = execFileSync('pdftoppm', ['-gray', '-r', String(dpi), '-f', String(page), '-l', String(page), file]);
  const head = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(pgm.subarray(0, 40).toString('latin1'));
  if (!head) throw new Error('pdftoppm gave no grey map');
  return { width: Number(head[1]), height: Number(head[2]), pixels: pgm.subarray(head[0].length) };
}

/** Waits until a PDF has been written completely (it ends with %%EOF and poppler can read it). */
export async function pdfWritten(file: string, timeoutMs = 30_000): Promise<void> {
  const end = Date.now() + timeoutMs;
  let lastSize = -1;
  for (;;) {
    if (existsSync(file)) {
      const size = statSync(file).size;
      const tail = size > 0 ? readFileSync(file).subarray(-32).toString('latin1') : '';
      if (size === lastSize && tail.includes('%%EOF')) {
        try {
          pdfInfo(file);
          return;
        } catch { /* not readable yet */ }
      }
      lastSize = size;
    }
    if (Date.now() > end) throw new Error(`no complete PDF at ${file} within ${timeoutMs} ms`);
    await new Promise(r => setTimeout(r, 200));
  }
}

/** The pictures placed on one page, by their pixel size, as poppler lists them (masks left out). */
export function pageImages(file: string, page: number): { width: number; height: number }[] {
  const out = execFileSync('pdfimages', ['-list', '-f', String(page), '-l', String(page), file], { encoding: 'utf8' });
  return out.split('\n').slice(2).map(l => l.trim().split(/\s+/)).filter(c => c[2] === 'image')
    .map(c => ({ width: Number(c[3]), height: Number(c[4]) }));
}
