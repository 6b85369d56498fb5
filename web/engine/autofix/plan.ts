// The fix plan: from the HTML pages, sitemap.xml and robots.txt read out of a repository, decide
// per page which technical faults can be repaired and propose a value for each repair.
// Pure: no network, no page state, so it runs unchanged in Node for tests and benchmarks.

import { plural } from '../../frame/format';
import { host } from '../../frame/url';
import { extract } from '../extract';
import { blocksIndexing, clean, kwNorm } from '../text';
import { suggestDesc } from '../checks';
import { parseHtml } from '../html';
import { robotsAllows, robotsBlocksAll, robotsRules } from '../robots';
import { parseSitemap } from '../site/sitemap';
import type { PageMarkup } from '../types';
import { altSources, DETECT, missingOg, robotsFixable, TITLE_SHORT, type PageFixKind } from './detect';
import { FX } from './patch';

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

export type FixKind = PageFixKind | 'sitemap' | 'robots';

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
  /** For "sitemap": the page addresses it lacks (every page when there is none), each ticked on its own. */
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
  return !sitemapTxt || !parseSitemap(sitemapTxt).locs.some(loc => /\.html?$/i.test(loc));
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

/** A sitemap address (XML references already decoded) in the form pageUrlFor writes: escapes decoded, then encoded again. */
function canonAddress(loc: string): string {
  const m = /^([a-z][a-z0-9+.-]*:\/\/[^/?#]*)(.*)$/i.exec(loc);
  if (!m) return loc;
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
const SKIP_ROBOTS = 'für Google gesperrt (robots.txt)';
const SKIP_REFRESH = 'Weiterleitungsseite';

const OPEN_HEAD = /<head[\s>]/i;
const CLOSE_HEAD = /<\/head\s*>/i;
const META_REFRESH = /http-equiv\s*=\s*["']?refresh/i;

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

/** What a page's proposals are made from. */
interface ProposalInput {
  d: PageMarkup;
  html: string;
  url: string;
  siteHost: string;
  /** The page's title, else its heading and the brand, else the brand. */
  fallback: string;
}

/** What applying a ticked proposal to a page's text knows: the proposal, the user's field texts, and the titles chosen. */
export interface ApplyInput {
  p: FixProposal;
  /** The field's text, cleaned. */
  value: string;
  /** The alt fields in order. */
  alts?: string[];
  url: string;
  d: PageMarkup;
  /** The ticked new title and description, when the user kept one; the page's own otherwise. */
  title: string | null;
  desc: string | null;
}

/**
 * A description for a page without one. Quoted from the whole text, it keeps headings and
 * paragraphs apart; one shorter than Google's 70 characters is offered for completing, not ticked.
 */
function descSuggestion({ d, fallback, siteHost }: ProposalInput): { value: string; short: boolean } {
  const value = suggestDesc(d) || `${fallback} – mehr erfahren auf ${siteHost}.`;
  return { value, short: value.length < 70 };
}

interface PageFix {
  id: PageFixKind;
  propose(i: ProposalInput): FixProposal;
  /** The page's new text, or null when the spot to change is not there. */
  apply(text: string, a: ApplyInput): string | null;
}

/** The page fixes in proposal order; each is proposed exactly when its detector (detect.ts) says so. */
export const FIXES: PageFix[] = [
  {
    id: 'title',
    propose: ({ d, fallback }) => {
      const title = d.title ?? '';
      const h1 = d.h1[0] ?? '';
      if (!title) {
        return { id: 'title', label: 'Seitentitel fehlt', hint: 'Wird in Google als Überschrift angezeigt (30–65 Zeichen).', value: fallback, edit: true, on: true };
      }
      if (title.length < TITLE_SHORT) {
        const value = kwNorm(h1).includes(kwNorm(title)) ? cut45(h1) : cut45(h1) + ' | ' + title;
        return {
          id: 'title', label: `Seitentitel sehr kurz (${title.length} Zeichen)`,
          hint: 'Vorschlag mit Hauptüberschrift + Marke – gern anpassen. Ohne Haken bleibt der alte Titel.',
          value, edit: true, on: false,
        };
      }
      return {
        id: 'title', label: `Seitentitel zu lang (${title.length} Zeichen)`,
        hint: 'Kürzen auf max. 65 Zeichen – oder so lassen (dann Haken raus).',
        value: head(title, 64).replace(/\s\S*$/, ''), edit: true, on: false,
      };
    },
    apply: (text, a) => (a.value ? FX.title(text, a.value) : null),
  },
  {
    id: 'desc',
    propose: i => {
      const { value, short } = descSuggestion(i);
      return {
        id: 'desc', label: 'Meta-Beschreibung fehlt',
        hint: short
          ? `Vorschlag mit nur ${value.length} Zeichen – zu kurz, um ihn so zu veröffentlichen. Auf 70–160 Zeichen ergänzen, dann Haken setzen.`
          : 'Der graue Text unter dem Titel in Google (70–160 Zeichen). Gern noch anpassen.',
        value, edit: true, on: !short, max: 160,
      };
    },
    apply: (text, a) => (a.value ? FX.meta(text, 'name', 'description', a.value) : null),
  },
  {
    id: 'lang',
    propose: () => ({ id: 'lang', label: 'Sprache fehlt', hint: 'Setzt lang="de" im <html>-Tag.', on: true }),
    apply: text => FX.lang(text, 'de'),
  },
  {
    id: 'viewport',
    propose: () => ({ id: 'viewport', label: 'Handy-Ansicht (Viewport) fehlt', hint: 'Seite wird am Handy richtig skaliert.', on: true }),
    apply: text => FX.meta(text, 'name', 'viewport', 'width=device-width, initial-scale=1'),
  },
  {
    id: 'canonical',
    propose: ({ url }) => ({ id: 'canonical', label: 'Haupt-Adresse (Canonical) fehlt', hint: url, value: url, on: true }),
    apply: (text, a) => FX.link(text, 'canonical', a.p.value ?? a.url),
  },
  {
    id: 'og',
    propose: i => {
      const og = missingOg(i);
      // og:description repeats the description, so it is published only once that is ticked.
      const waits = !i.d.desc && og.includes('og:description') && descSuggestion(i).short;
      return { id: 'og', label: 'Social-Vorschau ergänzen', hint: og.join(', ') + (waits ? ' – og:description erst, wenn die Beschreibung angehakt ist' : ''), on: true, og };
    },
    apply: (text, a) => {
      let out = text;
      for (const key of a.p.og ?? []) {
        const v =
          key === 'og:title' ? a.title ?? a.d.title ?? ''
          : key === 'og:description' ? a.desc ?? a.d.desc ?? ''
          : key === 'og:url' ? a.url
          : key === 'og:type' ? 'website'
          : '';
        if (v) out = FX.meta(out, 'property', key, v) ?? out;
      }
      return out;
    },
  },
  {
    id: 'alts',
    propose: ({ d }) => {
      const srcs = altSources(d);
      return {
        id: 'alts', label: `${srcs.length} ${plural(srcs.length, 'Bild', 'Bilder')} ohne Alt-Text`,
        hint: 'Kurz beschreiben, was zu sehen ist. Leer lassen = Bild wird übersprungen.',
        on: true, alts: srcs.map(src => ({ src, alt: altFromFile(src) })),
      };
    },
    apply: (text, a) => {
      const map = new Map<string, string>();
      (a.p.alts ?? []).forEach((s, k) => {
        const alt = clean(a.alts?.[k] ?? '');
        if (alt) map.set(s.src, alt);
      });
      return map.size ? FX.alts(text, map) : null;
    },
  },
];

function pageProposals(html: string, d: PageMarkup, url: string, brand: string, siteHost: string): FixProposal[] {
  const title = d.title ?? '';
  const h1 = d.h1[0] ?? '';
  const input: ProposalInput = { d, html, url, siteHost, fallback: title || (h1 ? cut45(h1) + ' | ' + brand : brand) };
  return FIXES.filter(f => DETECT[f.id](input)).map(f => f.propose(input));
}

function sitemapProposal(sitemapTxt: string | undefined, indexable: string[], origin: string): FixProposal | null {
  if (!sitemapTxt) {
    if (!indexable.length) return null; // a sitemap without a page lists nothing
    return {
      id: 'sitemap', label: 'Sitemap anlegen (sitemap.xml)', hint: `${indexable.length} ${plural(indexable.length, 'Seite', 'Seiten')} – Inhaltsverzeichnis für Google.`,
      on: true, missing: [...indexable],
    };
  }
  const doc = parseSitemap(sitemapTxt);
  if (doc.kind === 'index') return null; // a sitemap index is never changed
  const strip = (u: string) => u.replace(/\/+$/, '');
  const listed = new Set(doc.locs.map(loc => strip(canonAddress(loc))));
  const missing = indexable.filter(u => !listed.has(strip(u)));
  if (!missing.length) return null;
  const shown = missing.slice(0, 4).map(u => u.slice(origin.length) || '/');
  return {
    id: 'sitemap', label: `Sitemap ergänzen (${missing.length} ${plural(missing.length, 'Seite fehlt', 'Seiten fehlen')})`,
    hint: shown.join(', ') + (missing.length > 4 ? ' …' : ''), on: true, missing,
  };
}

function robotsProposal(robotsTxt: string | undefined, origin: string): FixProposal | null {
  if (!robotsFixable(robotsTxt)) return null;
  if (!robotsTxt) return { id: 'robots', label: 'robots.txt anlegen', hint: 'Erlaubt Google alles und zeigt auf die Sitemap.', on: true };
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
  // The crawler's own rules: a page they shut out is neither listed in the sitemap nor worked on.
  const rules = robotsRules(f.robotsTxt);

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
    if (!robotsAllows(rules, url)) {
      skipped.push({ path: p.path, why: SKIP_ROBOTS });
      continue;
    }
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
  // Without a sitemap, and none proposed for want of pages, a Sitemap line would point nowhere.
  const noSitemap = !sm && !f.sitemapTxt && !f.sitemapFile?.why;
  const rb = f.robotsFile?.why || noSitemap ? null : robotsProposal(f.robotsTxt, origin);
  if (rb) site.push(rb);
  const warns: string[] = [];
  if (f.truncated) warns.push(TRUNCATED_WARN);
  for (const [name, file] of [['sitemap.xml', f.sitemapFile], ['robots.txt', f.robotsFile]] as const)
    if (file?.why) warns.push(`${name}: ${file.why} – dafür schlägt Auto-Fix nichts vor.`);
  if (f.robotsTxt && robotsBlocksAll(f.robotsTxt)) warns.push(ROBOTS_WARN);
  const warn = warns.join(' ');

  return { ...f, origin, brand, files, site, skipped, indexable, warn };
}
