// The fix plan: from the HTML pages, sitemap.xml and robots.txt read out of a repository, decide
// per page which technical faults can be repaired and propose a value for each repair.
// Pure: no network, no page state, so it runs unchanged in Node for tests and benchmarks.

import { plural } from '../frame/format';
import { host } from '../frame/url';
import { extract, visibleBlockText } from '../analysis/extract';
import { blocksIndexing, clean, kwNorm } from '../analysis/text';
import { suggestDesc } from '../analysis/checks';
import { parseHtml } from '../analysis/html';
import { robotsBlocksAll } from '../analysis/robots';
import type { PageMarkup } from '../analysis/types';

export interface RepoPage {
  path: string;
  sha: string;
  html: string;
  /** Tree mode ("100644", "100755"); a page written back keeps it. */
  mode?: string;
  /** The file began with a UTF-8 byte-order mark; a page written back keeps it. */
  bom?: boolean;
  /** Why the page must not be changed (not UTF-8, a symbolic link); such a page is skipped. */
  why?: string;
}

/** How sitemap.xml or robots.txt is stored, so an extended file keeps its form. */
export interface RootFile {
  mode: string;
  bom: boolean;
  /** Why the file must not be changed; it then gets no proposal. */
  why?: string;
}

export interface AltSuggestion {
  src: string;
  alt: string;
}

export type FixKind = 'title' | 'desc' | 'lang' | 'viewport' | 'canonical' | 'og' | 'alts' | 'sitemap' | 'robots';

export interface FixProposal {
  id: FixKind;
  label: string;
  hint: string;
  value?: string;
  edit?: true;
  on: boolean;
  max?: number;
  og?: string[];
  alts?: AltSuggestion[];
  missing?: string[];
}

export interface FixFile {
  path: string;
  url: string;
  sha: string;
  html: string;
  d: PageMarkup;
  fx: FixProposal[];
}

export interface SkippedPage {
  path: string;
  why: string;
}

/** What the scan read from the repository. */
export interface ScanFindings {
  repo: string;
  branch: string;
  base: string;
  head: string;
  treeSha: string;
  pages: RepoPage[];
  sitemapTxt?: string;
  robotsTxt?: string;
  sitemapFile?: RootFile;
  robotsFile?: RootFile;
  pretty: boolean;
  /** GitHub listed only part of the tree (a very large repository). */
  truncated?: boolean;
}

/** A page's record worked out while the scan was still reading other files. */
export interface PreparedPage {
  url: string;
  html: string;
  d: PageMarkup;
}

/** What the scan read, plus records prepared during the reads (used when their address still fits). */
export interface ScanInput extends ScanFindings {
  prepared?: ReadonlyMap<string, PreparedPage>;
}

export interface FixPlan extends ScanFindings {
  origin: string;
  brand: string;
  files: FixFile[];
  site: FixProposal[];
  skipped: SkippedPage[];
  indexable: string[];
  warn: string;
}

export interface TreeEntry {
  path: string;
  type: string;
  sha: string;
  mode?: string;
}

/** Pages read per scan at most; the rest are ignored without notice. */
export const MAX_PAGES = 150;

const HTML_FILE = /\.html?$/i;
// Tooling and build folders hold no pages of the site (case-sensitive: a folder "Vendor" is read).
const TOOL_DIR = /(^|\/)(node_modules|\.[^/]+|vendor|dist\/assets)\//;
// Error pages and search-engine verification files must stay as they are.
const SPECIAL_FILE = /(^|\/)(404|google[a-z0-9]+)\.html$/i;

/** The site's HTML pages among the tree's entries, in tree order, at most MAX_PAGES. */
export function htmlFiles(tree: readonly TreeEntry[]): TreeEntry[] {
  return tree
    .filter(e => e.type === 'blob' && HTML_FILE.test(e.path) && !TOOL_DIR.test(e.path) && !SPECIAL_FILE.test(e.path))
    .slice(0, MAX_PAGES);
}

/** Addresses without ".html", unless the existing sitemap lists one address ending in .html or .htm. */
export function isPretty(sitemapTxt: string | undefined): boolean {
  return !sitemapTxt || !/<loc>[^<]*\.html?<\/loc>/i.test(sitemapTxt);
}

// A path segment as a browser writes it into an address: every byte outside the unreserved and
// sub-delimiter characters percent-encoded as UTF-8, "%" included, since file names are literal.
function encodeSegment(seg: string): string {
  return seg.replace(/[^A-Za-z0-9\-._~!$&'()*+,;=:@]+/gu, run =>
    Array.from(new TextEncoder().encode(run), b => '%' + b.toString(16).toUpperCase().padStart(2, '0')).join(''),
  );
}

/** The page's live address on the base's origin. */
export function pageUrlFor(path: string, base: string, pretty: boolean): string {
  let p = '/' + path.replace(/^\/+/, '');
  if (/(^|\/)index\.html?$/i.test(p)) p = p.replace(/index\.html?$/i, '');
  else if (pretty) p = p.replace(/\.html?$/i, '');
  return base.replace(/\/+$/, '') + p.split('/').map(encodeSegment).join('/');
}

/** A sitemap address in the form pageUrlFor writes: XML references and escapes decoded, then encoded again. */
function canonAddress(loc: string): string {
  const unxml = loc.replace(/&(amp|lt|gt|quot|apos);/g, (_, n: string) => ({ amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" })[n]!);
  const m = /^([a-z][a-z0-9+.-]*:\/\/[^/?#]*)(.*)$/i.exec(unxml);
  if (!m) return unxml;
  const path = m[2]
    .split('/')
    .map(seg => {
      try {
        return encodeSegment(decodeURIComponent(seg));
      } catch {
        return encodeSegment(seg);
      }
    })
    .join('/');
  return m[1] + path;
}

/** A suggested alt text from the image's file name; empty for camera-style or numbered names. */
export function altFromFile(src: string): string {
  const name = String(src ?? '').split(/[?#]/)[0];
  let s = name.slice(name.lastIndexOf('/') + 1);
  if (!s) return '';
  try {
    s = decodeURIComponent(s);
  } catch {
    return ''; // a malformed escape: no suggestion for this image, the scan goes on
  }
  s = s
    .replace(/\.[a-z0-9]+$/i, '')
    .replace(/[-_]+/g, ' ')
    .replace(/\b\d{2,}\b/g, '')
    .replace(/\s+/g, ' ')
    .trim();
  if (!s || /^(img|image|bild|photo|foto|dsc|pic)?\s*\d*$/i.test(s)) return '';
  return s.charAt(0).toUpperCase() + s.slice(1);
}

// First n UTF-16 units; never ends inside a surrogate pair.
function head(s: string, n: number): string {
  const cut = s.slice(0, n);
  return /[\uD800-\uDBFF]$/.test(cut) ? cut.slice(0, -1) : cut;
}

/** At most 45 characters; a longer text loses its last partial word. */
function cut45(s: string): string {
  return s.length <= 45 ? s : head(s, 45).replace(/\s\S*$/, '');
}

const SKIP_INCOMPLETE = 'kein vollständiges HTML';
const SKIP_NOINDEX = 'für Google gesperrt (noindex)';
const SKIP_REFRESH = 'Weiterleitungsseite';

const OPEN_HEAD = /<head[\s>]/i;
const CLOSE_HEAD = /<\/head\s*>/i;
const META_REFRESH = /http-equiv\s*=\s*["']?refresh/i;
// Tag names end at whitespace, "/" or ">", so <meta-data> and <link-preview> are other elements.
const OG_TYPE = /<meta(?=[\s/>])[^>]*property\s*=\s*["']?og:type/i;
// rel is a list of words separated by whitespace; "canonical-ish" is another word.
const CANONICAL_LINK =
  /<link(?=[\s/>])[^>]*\brel\s*=\s*(?:"(?:[^"]*\s)?canonical(?:\s[^"]*)?"|'(?:[^']*\s)?canonical(?:\s[^']*)?'|canonical(?=[\s/>]))/i;

export const TRUNCATED_WARN =
  'Achtung: GitHub hat nicht alle Dateien des Projekts aufgelistet (sehr großes Projekt). Vorschläge und Sitemap beruhen nur auf den gelieferten Seiten – die Sitemap ist dann nicht vollständig.';

export const ROBOTS_WARN =
  'Achtung: Deine robots.txt sperrt die ganze Seite für Google („Disallow: /“). Das ändert Auto-Fix aus Sicherheitsgründen nicht automatisch – bitte selbst entfernen, wenn die Seite gefunden werden soll.';

/** The brand for proposed titles: og:site_name of the home page, else the last part of its title, else the host. */
function brandOf(pages: readonly RepoPage[], base: string): string {
  const home = pages.find(p => /^index\.html?$/i.test(p.path));
  if (home) {
    const doc = parseHtml(home.html);
    const site = Array.from(doc.querySelectorAll('meta[property]')).find(
      m => (m.getAttribute('property') ?? '').toLowerCase() === 'og:site_name',
    );
    const fromOg = clean(site?.getAttribute('content'));
    if (fromOg) return fromOg;
    const parts = clean(doc.querySelector('title')?.textContent).split(/\s[|–-]\s/);
    if (parts.length > 1 && parts[parts.length - 1]) return parts[parts.length - 1];
  }
  return host(base);
}

function pageProposals(html: string, d: PageMarkup, url: string, brand: string, siteHost: string): FixProposal[] {
  const fx: FixProposal[] = [];
  const title = d.title ?? '';
  const h1 = d.h1[0] ?? '';
  const fallback = title || (h1 ? cut45(h1) + ' | ' + brand : brand);

  if (!title) {
    fx.push({ id: 'title', label: 'Seitentitel fehlt', hint: 'Wird in Google als Überschrift angezeigt (30–65 Zeichen).', value: fallback, edit: true, on: true });
  } else if (title.length < 25 && h1 && !kwNorm(title).includes(kwNorm(h1))) {
    const value = kwNorm(h1).includes(kwNorm(title)) ? cut45(h1) : cut45(h1) + ' | ' + title;
    fx.push({
      id: 'title', label: `Seitentitel sehr kurz (${title.length} Zeichen)`,
      hint: 'Vorschlag mit Hauptüberschrift + Marke – gern anpassen. Ohne Haken bleibt der alte Titel.',
      value, edit: true, on: false,
    });
  } else if (title.length > 70) {
    fx.push({
      id: 'title', label: `Seitentitel zu lang (${title.length} Zeichen)`,
      hint: 'Kürzen auf max. 65 Zeichen – oder so lassen (dann Haken raus).',
      value: head(title, 64).replace(/\s\S*$/, ''), edit: true, on: false,
    });
  }

  // A description quoted from the whole text keeps its headings and paragraphs apart; one shorter
  // than Google's 70 characters is offered for completing, not ticked for publishing.
  const desc = d.desc ? '' : suggestDesc(d.firstP ? d : { firstP: '', text: visibleBlockText(html) }) || `${fallback} – mehr erfahren auf ${siteHost}.`;
  const descShort = desc.length > 0 && desc.length < 70;
  if (desc) {
    fx.push({
      id: 'desc', label: 'Meta-Beschreibung fehlt',
      hint: descShort
        ? `Vorschlag mit nur ${desc.length} Zeichen – zu kurz, um ihn so zu veröffentlichen. Auf 70–160 Zeichen ergänzen, dann Haken setzen.`
        : 'Der graue Text unter dem Titel in Google (70–160 Zeichen). Gern noch anpassen.',
      value: desc, edit: true, on: !descShort, max: 160,
    });
  }
  if (!d.lang) fx.push({ id: 'lang', label: 'Sprache fehlt', hint: 'Setzt lang="de" im <html>-Tag.', on: true });
  if (!d.viewport) fx.push({ id: 'viewport', label: 'Handy-Ansicht (Viewport) fehlt', hint: 'Seite wird am Handy richtig skaliert.', on: true });
  // A canonical link that cannot be resolved still exists: a second one would contradict it.
  if (d.canonical === null && !CANONICAL_LINK.test(html)) {
    fx.push({ id: 'canonical', label: 'Haupt-Adresse (Canonical) fehlt', hint: url, value: url, on: true });
  }

  const og: string[] = [];
  if (!d.og.title) og.push('og:title');
  if (!d.og.desc) og.push('og:description');
  if (!d.og.url) og.push('og:url');
  if (!OG_TYPE.test(html)) og.push('og:type');
  // og:description repeats the description, so it is published only once that is ticked.
  const ogHint = og.join(', ') + (descShort && og.includes('og:description') ? ' – og:description erst, wenn die Beschreibung angehakt ist' : '');
  if (og.length) fx.push({ id: 'og', label: 'Social-Vorschau ergänzen', hint: ogHint, on: true, og });

  const srcs = [...new Set(d.imgNoAlt.filter(Boolean))];
  if (srcs.length) {
    fx.push({
      id: 'alts', label: `${srcs.length} ${plural(srcs.length, 'Bild', 'Bilder')} ohne Alt-Text`,
      hint: 'Kurz beschreiben, was zu sehen ist. Leer lassen = Bild wird übersprungen.',
      on: true, alts: srcs.map(src => ({ src, alt: altFromFile(src) })),
    });
  }
  return fx;
}

function sitemapProposal(sitemapTxt: string | undefined, indexable: string[], origin: string): FixProposal | null {
  if (!sitemapTxt) {
    return { id: 'sitemap', label: 'Sitemap anlegen (sitemap.xml)', hint: `${indexable.length} ${plural(indexable.length, 'Seite', 'Seiten')} – Inhaltsverzeichnis für Google.`, on: true };
  }
  if (/<sitemapindex/i.test(sitemapTxt)) return null; // a sitemap index is never changed
  const strip = (u: string) => u.replace(/\/+$/, '');
  const listed = new Set(Array.from(sitemapTxt.matchAll(/<loc>\s*([^<\s]+)\s*<\/loc>/gi), m => strip(canonAddress(m[1]))));
  const missing = indexable.filter(u => !listed.has(strip(u)));
  if (!missing.length) return null;
  const shown = missing.slice(0, 4).map(u => u.slice(origin.length) || '/');
  return {
    id: 'sitemap', label: `Sitemap ergänzen (${missing.length} ${plural(missing.length, 'Seite fehlt', 'Seiten fehlen')})`,
    hint: shown.join(', ') + (missing.length > 4 ? ' …' : ''), on: true, missing,
  };
}

function robotsProposal(robotsTxt: string | undefined, origin: string): FixProposal | null {
  if (!robotsTxt) return { id: 'robots', label: 'robots.txt anlegen', hint: 'Erlaubt Google alles und zeigt auf die Sitemap.', on: true };
  if (/^\s*sitemap:/im.test(robotsTxt)) return null;
  return { id: 'robots', label: 'Sitemap in robots.txt eintragen', hint: `Sitemap: ${origin}/sitemap.xml`, on: true };
}

const complete = (html: string) => OPEN_HEAD.test(html) && CLOSE_HEAD.test(html);

/**
 * The page's record under a pretty address, made while other files are still on their way, so
 * that parsing overlaps the network waits. Pretty is the common case; buildFixes re-extracts
 * a page whose address turns out different. Null for a page that will be skipped as incomplete.
 */
export function preparePage(page: RepoPage, base: string): PreparedPage | null {
  if (page.why || !complete(page.html)) return null;
  const url = pageUrlFor(page.path, new URL(base).origin, true);
  return { url, html: page.html, d: extract(page.html, url) };
}

/** The fix plan for the scan's findings. */
export function buildFixes(input: ScanInput): FixPlan {
  const { prepared, ...f } = input;
  const origin = new URL(f.base).origin;
  const siteHost = host(f.base);
  const brand = brandOf(f.pages, f.base);
  const files: FixFile[] = [];
  const skipped: SkippedPage[] = [];
  const indexable: string[] = [];

  for (const p of f.pages) {
    if (p.why) {
      skipped.push({ path: p.path, why: p.why });
      continue;
    }
    if (!complete(p.html)) {
      skipped.push({ path: p.path, why: SKIP_INCOMPLETE });
      continue;
    }
    const url = pageUrlFor(p.path, origin, f.pretty);
    const pre = prepared?.get(p.path);
    const d = pre && pre.url === url && pre.html === p.html ? pre.d : extract(p.html, url);
    if (blocksIndexing(d.robotsMeta)) {
      skipped.push({ path: p.path, why: SKIP_NOINDEX });
      continue;
    }
    if (META_REFRESH.test(p.html)) {
      skipped.push({ path: p.path, why: SKIP_REFRESH });
      continue;
    }
    indexable.push(url);
    const fx = pageProposals(p.html, d, url, brand, siteHost);
    if (fx.length) files.push({ path: p.path, url, sha: p.sha, html: p.html, d, fx });
  }

  const site: FixProposal[] = [];
  // A file that cannot be written back unchanged elsewhere (not UTF-8, a link) is left alone.
  const sm = f.sitemapFile?.why ? null : sitemapProposal(f.sitemapTxt, indexable, origin);
  if (sm) site.push(sm);
  const rb = f.robotsFile?.why ? null : robotsProposal(f.robotsTxt, origin);
  if (rb) site.push(rb);
  const warns: string[] = [];
  if (f.truncated) warns.push(TRUNCATED_WARN);
  if (f.robotsTxt && robotsBlocksAll(f.robotsTxt)) warns.push(ROBOTS_WARN);
  const warn = warns.join(' ');

  return { ...f, origin, brand, files, site, skipped, indexable, warn };
}
