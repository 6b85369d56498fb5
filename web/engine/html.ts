// The HTML parser the engine reads pages with, and the little of the DOM the engine may use.
// The engine is compiled without the DOM library: parsing is handed in by the environment,
// which is the web view's DOMParser in the page and jsdom's in the tests and tools.

export interface HtmlNode {
  textContent: string | null;
}

export interface HtmlList extends ArrayLike<HtmlElement>, Iterable<HtmlElement> {}

export interface HtmlElement extends HtmlNode {
  getAttribute(name: string): string | null;
  querySelector(selectors: string): HtmlElement | null;
  querySelectorAll(selectors: string): HtmlList;
  remove(): void;
}

export interface HtmlDocument {
  body: HtmlElement | null;
  documentElement: HtmlElement | null;
  querySelector(selectors: string): HtmlElement | null;
  querySelectorAll(selectors: string): HtmlList;
  getElementsByTagName(name: string): HtmlList;
  createTreeWalker(root: HtmlElement, whatToShow: number): { nextNode(): HtmlNode | null; nextSibling(): HtmlNode | null; parentNode(): HtmlNode | null };
}

type Parser = { parseFromString(text: string, type: 'text/html'): HtmlDocument };

/** The environment's standard DOMParser, or null where it has none. */
function environmentParser(): (new () => Parser) | null {
  return (globalThis as unknown as { DOMParser?: new () => Parser }).DOMParser ?? null;
}

/** Whether an HTML parser was handed in. */
export function canParseHtml(): boolean {
  return environmentParser() !== null;
}

/** The text parsed as an HTML document, by the rules of the web platform. */
export function parseHtml(html: string): HtmlDocument {
  const P = environmentParser();
  if (!P) throw new Error('No HTML parser: the environment provides no DOMParser.');
  return new P().parseFromString(html, 'text/html');
}
