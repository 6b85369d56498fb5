// The markup facts of one page, read from its HTML text and address alone (no network, no page state).
// The same code runs in the web view and, for the repository scan and the tests, in Node with jsdom.

import { tryUrl } from '../frame/url';
import { parseHtml, type HtmlDocument, type HtmlElement } from './html';
import { pageKey, pageTarget, siteOf, type PageTarget } from './site/links';
import type { PageMarkup } from './types';
import { clean, wordCount, words } from './text';

/** Link texts that say nothing about where the link goes (whole cleaned text, any case). */
export const GENERIC_LINKS = [
  'hier', 'klicken', 'hier klicken', 'mehr', 'mehr erfahren', 'weiter', 'weiterlesen', 'link',
  'click here', 'here', 'read more', 'more', 'learn more',
];
const GENERIC = new Set(GENERIC_LINKS);
// Longest entry of GENERIC_LINKS ("mehr erfahren"); longer texts need no lookup.
const GENERIC_MAX = Math.max(...GENERIC_LINKS.map(t => t.length));
// Words in a link's target or text (any ASCII case) that mark the imprint and the privacy page.
const IMPRESSUM = /impressum|imprint|legal-notice/i;
const DATENSCHUTZ = /datenschutz|privacy/i;

// Fixed words in attributes (name, rel, type, …) match regardless of ASCII case only.
function lc(s: string | null): string {
  return s === null ? '' : s.replace(/[A-Z]+/g, m => m.toLowerCase());
}

function relWords(el: HtmlElement): string[] {
  return lc(el.getAttribute('rel')).split(/[\t\n\f\r ]+/);
}

// Elements whose content is no visible text.
const HIDDEN = 'script, style, noscript, svg, template, iframe';
const HIDDEN_NAMES = new Set(HIDDEN.split(', '));

// Elements whose text stands apart from its neighbours on screen (a heading, a paragraph, a cell).
const BLOCK =
  'address, article, aside, blockquote, body, caption, dd, details, dialog, div, dl, dt, fieldset, figcaption, figure, ' +
  'footer, form, h1, h2, h3, h4, h5, h6, header, hgroup, li, main, nav, ol, p, pre, section, summary, table, td, th, tr, ul';
// Enough of the block text for a quoted description (155 characters and the one that shows it goes on).
const LEAD_MAX = 200;

type WalkedNode = { nodeType: number; localName?: string; data?: string; parentElement: { closest(s: string): unknown } | null };

/**
 * The body's text without hidden elements, and the start of that text with a blank between the
 * texts of block elements and at line breaks, for proposals that quote the page ("Kontakt Tel. …",
 * not "KontaktTel. …"). The text that is counted stays the plain concatenation. Hidden subtrees are
 * stepped over rather than removed: removing thousands of scripts costs more than the walk, and
 * the document stays as parsed.
 */
function visibleText(doc: HtmlDocument): { text: string; lead: string } {
  const body = doc.body;
  if (!body) return { text: '', lead: '' };
  // Joined once at the end: a string grown node by node is a chain that every later read must flatten.
  const parts: string[] = [];
  let lead = '';
  let leadDone = false;
  let block: unknown = null;
  let gap = false;
  const walker = doc.createTreeWalker(body, 0x1 | 0x4 /* SHOW_ELEMENT | SHOW_TEXT */);
  let n = walker.nextNode() as WalkedNode | null;
  while (n) {
    if (n.nodeType === 3) {
      const data = n.data ?? '';
      parts.push(data);
      if (!leadDone) {
        const own = n.parentElement?.closest(BLOCK) ?? null;
        if (own !== block) gap = true;
        block = own;
        // White space collapsed as `clean` does, but a blank at the end stays for the next text.
        lead = (lead + (gap ? ' ' : '') + data).replace(/\s+/g, ' ').trimStart();
        leadDone = lead.length > LEAD_MAX;
        gap = false;
      }
    } else if (HIDDEN_NAMES.has(n.localName ?? '')) {
      // Past the hidden element's subtree: its next sibling, or that of the nearest ancestor with one.
      let next = walker.nextSibling() as WalkedNode | null;
      while (!next && walker.parentNode()) next = walker.nextSibling() as WalkedNode | null;
      n = next;
      continue;
    } else if (n.localName === 'br') {
      gap = true;
    }
    n = walker.nextNode() as WalkedNode | null;
  }
  return { text: parts.join(''), lead: lead.slice(0, LEAD_MAX).trimEnd() };
}

/** JSON-LD types in order of discovery: lists element by element, then @type, then @graph. */
function jsonLdTypes(value: unknown, out: string[]): void {
  // Depth-first with an explicit stack, so a deeply nested block cannot overflow the call stack.
  const stack: unknown[] = [value];
  while (stack.length) {
    const v = stack.pop();
    if (Array.isArray(v)) {
      for (let i = v.length - 1; i >= 0; i--) stack.push(v[i]);
      continue;
    }
    if (!v || typeof v !== 'object') continue;
    const o = v as Record<string, unknown>;
    const t = o['@type'];
    if (present(t)) for (const x of Array.isArray(t) ? t : [t]) out.push(String(x));
    if (present(o['@graph'])) stack.push(o['@graph']);
  }
}

function present(v: unknown): boolean {
  return v !== undefined && v !== null && v !== '' && !(Array.isArray(v) && v.length === 0);
}

export interface PageLinks {
  /** Distinct link targets on the page's site (page keys), in document order, at most `max`. */
  internal: string[];
  /** Distinct internal targets beyond `max`, counted only. */
  over: number;
}

/** One parse of a page: its markup facts, the targets of its internal links and what the site audit needs beside them. */
export interface PageRead {
  d: PageMarkup;
  links: PageLinks;
  /** The first canonical link's href as written (trimmed); null without one. */
  canonicalHref: string | null;
  /** Distinct images (src and srcset), scripts and style sheets the page loads from its own site (page keys). */
  files: string[];
}

// Image candidates as the HTML standard reads them: an address runs to the next blank (a comma
// at its end ends the candidate), then descriptors up to the next comma.
export function srcsetUrls(v: string): string[] {
  const out: string[] = [];
  let i = 0;
  while (i < v.length) {
    while (i < v.length && /[\s,]/.test(v[i])) i++;
    let j = i;
    while (j < v.length && !/\s/.test(v[j])) j++;
    let url = v.slice(i, j);
    const ended = url.endsWith(',');
    url = url.replace(/,+$/, '');
    if (url) out.push(url);
    i = j;
    if (!ended) {
      while (i < v.length && v[i] !== ',') i++;
    }
  }
  return out;
}

export function extract(html: string, pageUrl: string): PageMarkup {
  return readPage(html, pageUrl).d;
}

/** The elements the extractor reads, each list in document order. */
interface Gathered {
  meta: HtmlElement[];
  link: HtmlElement[];
  script: HtmlElement[];
  img: HtmlElement[];
  iframe: HtmlElement[];
  /** a and area elements; those without an href are skipped where they are read. */
  anchors: ArrayLike<HtmlElement>;
  /** Read by index and only up to the first long one: a page can have thousands. */
  p: ArrayLike<HtmlElement>;
  h1: HtmlElement[];
  h2: HtmlElement[];
  title: HtmlElement | null;
  base: HtmlElement | null;
  itemtype: number;
}

// The browser keeps an index of elements by name, so a list by name costs far less on a large
// page than a selector query, which walks the whole document each time.
function gather(doc: HtmlDocument): Gathered {
  const named = (name: string) => {
    // By index: jsdom walks its list again for every step of an iterator or item().
    const list = doc.getElementsByTagName(name);
    const out: HtmlElement[] = [];
    for (let i = 0, n = list.length; i < n; i++) out.push(list[i]);
    return out;
  };
  return {
    meta: named('meta'), link: named('link'), script: named('script'), img: named('img'), iframe: named('iframe'),
    // Image maps are rare; only with one does the order of links and areas need a query.
    anchors: doc.getElementsByTagName('area').length ? doc.querySelectorAll('a[href], area[href]') : doc.getElementsByTagName('a'),
    p: doc.getElementsByTagName('p'), h1: named('h1'), h2: named('h2'),
    title: doc.getElementsByTagName('title')[0] ?? null,
    base: doc.querySelector('base[href]'),
    itemtype: doc.querySelectorAll('[itemtype]').length,
  };
}

/**
 * The page read once. A link is internal when its target, resolved as a browser does (a base
 * element honoured), is an http(s) address on the page's site; the check counts such links and
 * the site audit follows their distinct targets.
 */
export function readPage(html: string, pageUrl: string, maxLinks = 1000): PageRead {
  const doc = parseHtml(typeof html === 'string' ? html : '');
  const pageScheme = tryUrl(pageUrl, 'about:blank')?.protocol;
  const pageHttps = pageScheme === 'https:';
  const els = gather(doc);

  const metas = { description: null, robots: null, viewport: null, 'twitter:card': null } as Record<string, string | null>;
  const og = { 'og:title': null, 'og:description': null, 'og:image': null, 'og:url': null } as Record<string, string | null>;
  for (const m of els.meta) {
    const name = lc(m.getAttribute('name'));
    if (Object.hasOwn(metas, name) && metas[name] === null) metas[name] = clean(m.getAttribute('content'));
    const prop = lc(m.getAttribute('property'));
    if (Object.hasOwn(og, prop) && og[prop] === null) og[prop] = clean(m.getAttribute('content'));
  }

  let canonical: string | null = null;
  let canonicalHref: string | null = null;
  let canonicalSeen = false;
  let favicon = false;
  let mixed = 0;
  for (const l of els.link) {
    const rel = relWords(l);
    if (!canonicalSeen && rel.includes('canonical')) {
      canonicalSeen = true;
      canonicalHref = l.getAttribute('href')?.trim() ?? null;
      canonical = tryUrl(l.getAttribute('href') || '', pageUrl)?.href ?? null;
    }
    const relText = lc(l.getAttribute('rel'));
    if (rel.includes('icon') || relText === 'shortcut icon' || relText === 'apple-touch-icon') favicon = true;
    if (pageHttps && relText === 'stylesheet' && lc(l.getAttribute('href')).startsWith('http:')) mixed++;
  }

  const titleEl = els.title;
  const headings = (list: HtmlElement[]) => list.map(h => clean(h.textContent)).filter(Boolean);

  const schema: string[] = [];
  for (const s of els.script) {
    if (lc(s.getAttribute('type')) !== 'application/ld+json') continue;
    let value: unknown;
    try {
      value = JSON.parse(s.textContent || '');
    } catch {
      continue;
    }
    jsonLdTypes(value, schema);
  }

  const imgs = els.img;
  const imgNoAlt: string[] = [];
  const imgAltTexts: string[] = [];
  for (const img of imgs) {
    const alt = img.getAttribute('alt');
    if (alt === null) imgNoAlt.push(img.getAttribute('src') || img.getAttribute('data-src') || '');
    else {
      const a = clean(alt);
      if (a) imgAltTexts.push(a);
    }
  }

  if (pageHttps) {
    for (const list of [els.img, els.script, els.iframe]) {
      for (const el of list) if (lc(el.getAttribute('src')?.slice(0, 5) ?? null) === 'http:') mixed++;
    }
  }

  let tel = false;
  let impressum = false;
  let datenschutz = false;
  const links = { internal: 0, external: 0, generic: 0 };
  const site = siteOf(pageUrl);
  const baseHref = els.base?.getAttribute('href');
  const base = (baseHref && pageKey(baseHref, pageUrl)) || pageUrl;
  const targets = new Set<string>();
  const internal: string[] = [];
  let over = 0;
  // Image-map areas are links as well; they carry no text of their own.
  // Menus repeat the same targets on every page; each written target is read once.
  const read = new Map<string, PageTarget | null>();
  const anchors = els.anchors;
  for (let i = 0, n = anchors.length; i < n; i++) {
    const a = anchors[i];
    const href = a.getAttribute('href');
    if (href === null) continue;
    // Only the start of the target is compared with fixed words; "javascript:" is the longest.
    const target = lc(href.slice(0, 11));
    if (target.startsWith('tel:')) tel = true;
    const text = clean(a.textContent);
    // Imprint and privacy links count wherever they point, mailto and anchors included.
    if (!impressum && (IMPRESSUM.test(href) || IMPRESSUM.test(text))) impressum = true;
    if (!datenschutz && (DATENSCHUTZ.test(href) || DATENSCHUTZ.test(text))) datenschutz = true;
    if (/^(#|javascript:|mailto:|tel:)/.test(target)) continue;
    let t = read.get(href);
    if (t === undefined) read.set(href, (t = pageTarget(href, base)));
    if (t && t.site === site) {
      const key = t.key;
      links.internal++;
      if (!targets.has(key)) {
        targets.add(key);
        if (internal.length < maxLinks) internal.push(key);
        else over++;
      }
    } else if (t || tryUrl(href, base)) links.external++;
    else continue;
    if (text && text.length <= GENERIC_MAX && GENERIC.has(text.toLowerCase())) links.generic++;
  }

  // Files the page loads from its own site, each once; the site audit checks that they are there.
  const fileSet = new Set<string>();
  const addFile = (href: string | null) => {
    const t = href ? pageTarget(href, base) : null;
    if (t && t.site === site && fileSet.size < maxLinks) fileSet.add(t.key);
  };
  for (const img of imgs) {
    addFile(img.getAttribute('src'));
    const set = img.getAttribute('srcset');
    if (set) for (const u of srcsetUrls(set)) addFile(u);
  }
  for (const l of els.link) if (l.getAttribute('href') !== null && relWords(l).includes('stylesheet')) addFile(l.getAttribute('href'));
  for (const sc of els.script) if (sc.getAttribute('src') !== null) addFile(sc.getAttribute('src'));

  let firstP = '';
  for (let i = 0, n = els.p.length; i < n; i++) {
    const t = clean(els.p[i].textContent);
    if (t.length >= 60) {
      firstP = t;
      break;
    }
  }
  const title = titleEl ? clean(titleEl.textContent) : null;
  const h1 = headings(els.h1);
  const h2 = headings(els.h2);
  const microdata = els.itemtype;
  const lang = doc.documentElement?.getAttribute('lang') ?? '';
  const visible = visibleText(doc);
  const text = clean(visible.text);

  const d: PageMarkup = {
    title,
    desc: metas.description,
    robotsMeta: metas.robots ?? '',
    viewport: metas.viewport,
    lang,
    canonical,
    og: { title: og['og:title'], desc: og['og:description'], image: og['og:image'], url: og['og:url'] },
    twitter: metas['twitter:card'],
    favicon,
    h1,
    h2,
    schema,
    microdata,
    images: imgs.length,
    imgNoAlt,
    imgAltTexts,
    mixed,
    tel,
    impressum,
    datenschutz,
    links,
    words: wordCount(text),
    first100: firstWords(text, 100),
    text,
    firstP,
    lead: visible.lead,
  };
  return { d, links: { internal, over }, canonicalHref, files: [...fileSet] };
}

function firstWords(text: string, n: number): string {
  // Only the start of a long text is needed; more than n words in the head means the n-th is whole.
  const head = words(text.slice(0, 4096));
  return (head.length > n ? head : words(text)).slice(0, n).join(' ');
}
