// The HTML patcher: the repository's pages are the user's hand-written source, so nothing is
// parsed and re-serialised. Each operation finds one spot with a fixed pattern and splices a piece
// in; every other byte (line ends, comments, attribute order) stays as it was. Pieces are always
// spliced by position, never through a replacement string, so "$&" or "\1" in a value stays literal.

import { canParseHtml, parseHtml } from '../html';
import { attr, textEsc } from './escape';

/** Image source → alt text, as typed by the user. */
export type AltMap = Map<string, string> | Record<string, string>;

// A tag name ends where the next character is whitespace, "/" or ">": <img-slider> and
// <title-bar> are other elements and must never be touched.
const END = String.raw`(?=[\s/>])`;

const CLOSE_HEAD = /<\/head\s*>/i;
const INDENTED_HEAD_TAG = new RegExp(String.raw`\n([ \t]+)<(?:meta|title|link)${END}`, 'i');
const HTML_NO_LANG = new RegExp(String.raw`<html${END}(?![^>]*\blang\s*=)`, 'i');
const TITLE_EL = new RegExp(String.raw`<title${END}[^>]*>([\s\S]*?)<\/title>`, 'i');
const CONTENT_ATTR = /\bcontent\s*=\s*("[^"]*"|'[^']*'|[^\s>]+)/i;
const IMG = new RegExp(String.raw`<img${END}[^>]*>`, 'gi');
const HAS_ALT = /\balt\s*=/i;
const SRC_ATTR = /\b(?:src|data-src)\s*=\s*["']([^"']+)["']/gi;

function splice(text: string, start: number, end: number, piece: string): string {
  return text.slice(0, start) + piece + text.slice(end);
}

function reEsc(s: string): string {
  return s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/** The snippet on its own line above a lone closing head tag, else directly before it; null without one. */
function insertHead(text: string, snippet: string): string | null {
  const m = CLOSE_HEAD.exec(text);
  if (!m) return null;
  const lineStart = text.lastIndexOf('\n', m.index - 1) + 1;
  const lead = text.slice(lineStart, m.index);
  if (!/^[ \t]*$/.test(lead)) return splice(text, m.index, m.index, snippet);
  // Follow the file's own indentation of head tags; without any, indent one step deeper than </head>.
  const ind = INDENTED_HEAD_TAG.exec(text.slice(0, m.index));
  const indent = ind ? ind[1] : lead + '  ';
  return splice(text, lineStart, lineStart, indent + snippet + '\n');
}

/** Adds lang to the html start tag when it has none; the text unchanged otherwise. */
function lang(text: string, language: string): string {
  const m = HTML_NO_LANG.exec(text);
  if (!m) return text;
  return splice(text, m.index, m.index + '<html'.length, `<html lang="${attr(language)}"`);
}

/** Replaces the content of the first title element, or inserts one; null when it cannot. */
function title(text: string, value: string): string | null {
  const m = TITLE_EL.exec(text);
  if (!m) return insertHead(text, `<title>${textEsc(value)}</title>`);
  const start = m.index + m[0].length - '</title>'.length - m[1].length;
  return splice(text, start, start + m[1].length, textEsc(value));
}

/** Sets the content of the meta tag carrying the key, or inserts a new tag; null when it cannot. */
function meta(text: string, kind: 'name' | 'property', key: string, value: string): string | null {
  // The key ends at its closing quote, whitespace or the tag end: name="description-en" is another key.
  const re = new RegExp(
    String.raw`<meta${END}[^>]*\b${reEsc(kind)}\s*=\s*["']?${reEsc(key)}(?=["'\s>]|\/>)["']?[^>]*>`,
    'i',
  );
  const m = re.exec(text);
  if (!m) return insertHead(text, `<meta ${kind}="${key}" content="${attr(value)}">`);
  const tag = m[0];
  const content = `content="${attr(value)}"`;
  let next: string;
  const c = CONTENT_ATTR.exec(tag);
  if (c) {
    next = splice(tag, c.index, c.index + c[0].length, content);
  } else {
    const tail = /\s*\/?>$/.exec(tag)!;
    next = tag.slice(0, tail.index) + ' ' + content + (tag.endsWith('/>') ? ' />' : '>');
  }
  return splice(text, m.index, m.index + tag.length, next);
}

/** Inserts a link tag; an existing one is never changed. Null when there is no closing head tag. */
function link(text: string, rel: string, href: string): string | null {
  return insertHead(text, `<link rel="${attr(rel)}" href="${attr(href)}">`);
}

function altFor(map: AltMap, src: string): string | undefined {
  return map instanceof Map ? map.get(src) : Object.prototype.hasOwnProperty.call(map, src) ? map[src] : undefined;
}

// The map's keys come from the parsed page, where "&amp;" in a source reads "&"; decode the
// written source the same way (the HTML parser's own rules) when its written form is no key.
function decodedSrc(written: string): string {
  if (!written.includes('&') || !canParseHtml()) return written;
  const doc = parseHtml(`<img src="${written}">`);
  return doc.querySelector('img')?.getAttribute('src') ?? written;
}

/** Gives every image tag without alt whose source is in the map its alt text, as first attribute. */
function alts(text: string, map: AltMap): string {
  return text.replace(IMG, tag => {
    if (HAS_ALT.test(tag)) return tag;
    // The first of src and data-src decides; the page record lists src before data-src, so
    // the other one is looked up too, or the text typed for it would be lost.
    let alt: string | undefined;
    for (const s of tag.matchAll(SRC_ATTR)) {
      alt = altFor(map, s[1]) || altFor(map, decodedSrc(s[1]));
      if (alt) break;
    }
    if (!alt) return tag;
    return `<img alt="${attr(alt)}"` + tag.slice('<img'.length);
  });
}

export const FX = { insertHead, lang, title, meta, link, alts };
