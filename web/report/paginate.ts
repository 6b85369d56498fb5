// WebKit prints a table that goes on over a page break without its head row (Chromium repeats
// it). So before printing, the report is laid out once at paper width, and wherever a table would
// go on to a new page it is cut into a table of its own that starts on a new page with its head row.

const PX_PER_MM = 96 / 25.4;
/** A4 less the page margins above and below (report.css, and the desktop host's page setup). */
const PAGE_MM = 297 - 2 * 10;
/**
 * A table's page ends early: on paper the lines wrap a little differently than on screen (unhinted
 * glyphs), so each table row is taken as this much taller than measured, plus a margin per page.
 */
const GROWTH = 1.15;
const SLACK_MM = 6;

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

/** The first table row that the engine would move to a new page, or null when none is. */
function rowToCut(rp: Element): Element | null {
  const page = PAGE_MM * PX_PER_MM;
  const tableRoom = (PAGE_MM - SLACK_MM) * PX_PER_MM;
  const top0 = rp.getBoundingClientRect().top;
  let shift = 0; // how far the page breaks so far have moved everything below them
  let grown = 0; // what the table rows on the current page may grow on paper
  let grownOn = -1;
  const blocks = Array.from(rp.querySelectorAll('*')).filter(el => keptWhole(el) || forcedBreak(el));
  const outer = blocks.filter(el => !blocks.some(o => o !== el && o.contains(el) && keptWhole(o)));
  for (const el of outer) {
    const r = el.getBoundingClientRect();
    const top = r.top - top0 + shift;
    const start = Math.floor(top / page) * page;
    if (forcedBreak(el)) {
      if (top > start + 1) shift += start + page - top;
      continue;
    }
    const isRow = el.matches('table > tbody > tr');
    if (grownOn !== start) {
      grown = 0;
      grownOn = start;
    }
    if (isRow) grown += r.height * (GROWTH - 1);
    const used = top + r.height - start;
    if ((isRow ? used + grown <= tableRoom : used <= page) || r.height * GROWTH > tableRoom) continue;
    // A row that is not the first of its table moves to a new page: the table must be cut there.
    if (isRow && el.previousElementSibling) return el;
    shift += start + page - top;
    grown = isRow ? r.height * (GROWTH - 1) : 0;
    grownOn = start + page;
  }
  return null;
}

/** Lays the report out at paper width and cuts its tables where the pages will break. */
export function splitTablesForPrint(report: HTMLElement): void {
  const rp = report.querySelector('.rp');
  if (!rp) return;
  report.classList.add('rp-measure');
  try {
    // Each cut changes the layout below it; a few hundred rows make a few dozen rounds at most.
    for (let round = 0; round < 200; round++) {
      const row = rowToCut(rp);
      const table = row?.closest('table');
      if (!row || !table) return;
      cut(table as HTMLTableElement, row);
    }
  } finally {
    report.classList.remove('rp-measure');
  }
}
