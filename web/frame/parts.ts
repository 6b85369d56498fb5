// Redrawing a card by its parts: a part whose markup is unchanged keeps its nodes, so the browser
// neither parses nor lays it out again, and the focus inside it stays where it was.

/** The markup each drawn node was made from. */
const drawn = new WeakMap<Element, string>();

function fromHtml(html: string): DocumentFragment {
  const t = document.createElement('template');
  t.innerHTML = html;
  return t.content;
}

/**
 * Brings a drawn part's nodes to the new markup in place, without parsing it; false when it
 * cannot (the part is then parsed anew).
 */
export type Move = (wrapper: HTMLElement) => boolean;

/**
 * Makes `host`'s children the given parts, in order. Each part lives in a wrapper that takes no
 * box of its own (`display: contents`); only the parts whose markup changed are replaced, or
 * moved when the part says how.
 */
export function drawParts(host: HTMLElement, parts: readonly (readonly [key: string, html: string, move?: Move])[]): void {
  const wrappers = parts.map(([key, html, move]) => {
    let w = host.querySelector<HTMLElement>(`:scope > [data-part="${key}"]`);
    if (!w) {
      w = document.createElement('div');
      w.dataset.part = key;
      w.style.display = 'contents';
    }
    const was = drawn.get(w);
    if (was !== html) {
      if (was === undefined || !move?.(w)) w.innerHTML = html;
      drawn.set(w, html);
    }
    return w;
  });
  placeInOrder(host, wrappers);
}

/**
 * Makes `list`'s children the given rows, in order; a row whose key and markup are unchanged is
 * kept, so a new entry at the top costs one row, not the whole list.
 */
export function drawRows(list: HTMLElement, rows: readonly (readonly [key: string, html: string])[]): void {
  const old = new Map<string, Element>();
  for (const el of Array.from(list.children)) {
    const key = el.getAttribute('data-key');
    if (key !== null && drawn.has(el)) old.set(key, el);
  }
  const els = rows.map(([key, html]) => {
    const have = old.get(key);
    if (have && drawn.get(have) === html) return have;
    const el = fromHtml(html).firstElementChild;
    if (!el) throw new Error('drawRows: leere Zeile');
    el.setAttribute('data-key', key);
    drawn.set(el, html);
    return el;
  });
  placeInOrder(list, els);
}

/** Puts exactly `els` into `parent` in this order, moving only what is out of place. */
function placeInOrder(parent: Element, els: readonly Element[]): void {
  const keep = new Set(els);
  for (const c of Array.from(parent.children)) if (!keep.has(c)) c.remove();
  let at: Element | null = parent.firstElementChild;
  for (const el of els) {
    if (el === at) at = at.nextElementSibling;
    else parent.insertBefore(el, at);
  }
}
