// WebKit prints a table that goes on over a page break without its head row (Chromium repeats
// it). So before printing, the report is laid out once as WebKit lays out a printed page, and
// wherever a long table would go on to a new page it is cut into a table of its own that starts
// on a new page with its head row. A short table moves whole with its heading instead.
//
// A cut is a forced page break, so it must never come later than the printed page ends: a
// table's first rows would run over onto a page of their own, and the cut would leave that page
// with a few rows and nothing below them. Every guess below errs towards breaking early.

/** The printable part of A4 in points: the whole width, the height less 10 mm above and below (report.css, the desktop host's page setup). */
const PRINT_W_PT = (210 / 25.4) * 72;
const PRINT_H_PT = ((297 - 2 * 10) / 25.4) * 72;
/**
 * WebKit lays a printed page out this many times wider than the printable width in points, in
 * CSS pixels, and shrinks it onto the paper: on A4, 744 pixels instead of the 794 that 210 mm
 * are, so lines wrap earlier than on screen at paper width. A page holds the printable height in
 * the same proportion (WebKit's PrintContext; Chromium prints at 210 mm and holds more).
 */
const WEBKIT_SHRINK = 1.25;
const LAYOUT_W_PX = PRINT_W_PT * WEBKIT_SHRINK;
const PAGE_PX = Math.floor((LAYOUT_W_PX * PRINT_H_PT) / PRINT_W_PT);
/** Unhinted glyphs on paper can wrap a cell's text once more than on screen: rows count this much taller, and each page keeps a margin. */
const GROWTH = 1.05;
const SLACK_PX = 4 * (96 / 25.4);
/** A table with its heading no taller than this moves to the next page whole; the page it leaves never ends in its top quarter. */
const KEEP_WHOLE_PX = PAGE_PX * 0.75;

const keptWhole = (el: Element): boolean => {
  const st = getComputedStyle(el);
  return st.breakInside === 'avoid' || st.pageBreakInside === 'avoid';
};

const forcedBreak = (el: Element): boolean => {
  const st = getComputedStyle(el);
  return st.breakBefore === 'page' || st.pageBreakBefore === 'always';
};

/** Cuts the table before its row `row`: the rest goes into a copy with the same head, on a new page. */
function cut(table: HTMLTableElement, row: Element): void {
  const rest = table.cloneNode(false) as HTMLTableElement;
  const head = table.tHead?.cloneNode(true);
  if (head) rest.appendChild(head);
  const body = document.createElement('tbody');
  for (let r: Element | null = row; r; ) {
    const next: Element | null = r.nextElementSibling;
    body.appendChild(r);
    r = next;
  }
  rest.appendChild(body);
  rest.style.breakBefore = 'page';
  rest.style.pageBreakBefore = 'always';
  table.after(rest);
}

/** Puts each table that is short enough, with the heading right above it, into one block kept whole. */
function keepShortTables(rp: Element): void {
  for (const table of Array.from(rp.querySelectorAll('table'))) {
    const heading = table.previousElementSibling;
    if (table.parentElement !== rp || heading?.tagName !== 'H2') continue;
    const height = table.getBoundingClientRect().bottom - heading.getBoundingClientRect().top;
    if (height * GROWTH > KEEP_WHOLE_PX) continue;
    const block = document.createElement('div');
    block.className = 'rp-keep';
    heading.before(block);
    block.append(heading, table);
  }
}

/** The first table row that the engine would move to a new page, or null when none is. */
function rowToCut(rp: Element): Element | null {
  const tableRoom = PAGE_PX - SLACK_PX;
  const top0 = rp.getBoundingClientRect().top;
  // Where the current printed page begins, in the measured layout: everything after a block that
  // moves to a new page sits that much lower on paper than measured.
  let pageTop = 0;
  let grown = 0; // what the table rows on the current page may grow on paper
  const blocks = Array.from(rp.querySelectorAll('*')).filter(el => keptWhole(el) || forcedBreak(el));
  const outer = blocks.filter(el => !blocks.some(o => o !== el && o.contains(el) && keptWhole(o)));
  for (const el of outer) {
    const r = el.getBoundingClientRect();
    const top = r.top - top0;
    // Text that flows on (paragraphs, the heading's lines) breaks where it must; only blocks
    // kept whole and forced breaks move what follows them.
    while (top - pageTop >= PAGE_PX) {
      pageTop += PAGE_PX;
      grown = 0;
    }
    if (forcedBreak(el)) {
      pageTop = top;
      grown = 0;
      if (!keptWhole(el)) continue;
    }
    const isRow = el.matches('table > tbody > tr');
    const grow = r.height * (GROWTH - 1);
    const used = top + r.height - pageTop + grown + (isRow ? grow : 0);
    if (used <= (isRow ? tableRoom : PAGE_PX) || r.height * GROWTH > tableRoom) {
      if (isRow) grown += grow;
      continue;
    }
    // A row that is not the first of its table moves to a new page: the table must be cut there.
    if (isRow && el.previousElementSibling) return el;
    pageTop = top;
    grown = isRow ? grow : 0;
  }
  return null;
}

/** Lays the report out as WebKit prints it and cuts its long tables where the pages will break. */
export function splitTablesForPrint(report: HTMLElement): void {
  const rp = report.querySelector('.rp');
  if (!rp) return;
  report.classList.add('rp-measure');
  report.style.width = `${LAYOUT_W_PX}px`;
  try {
    keepShortTables(rp);
    // Each cut changes the layout below it; a few hundred rows make a few dozen rounds at most.
    for (let round = 0; round < 200; round++) {
      const row = rowToCut(rp);
      const table = row?.closest('table');
      if (!row || !table) return;
      cut(table as HTMLTableElement, row);
    }
  } finally {
    report.style.width = '';
    report.classList.remove('rp-measure');
  }
}
