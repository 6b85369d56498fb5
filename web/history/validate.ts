// What the history accepts: the shape of every entry as data, used for imported files and for
// what comes back out of the database (a damaged entry is left out, never shown half).
// Pure: no DOM, no network.

import type { AnalysisResult } from '../engine/types';
import type { SiteAudit } from '../engine/site/types';
import { arr, bool, dict, int, Invalid, nul, num, obj, oneOf, str, tuple, type Shape } from './shape';
import { LIMITS, MAX_ENTRY_BYTES, siteKey, type HistoryEntry } from './types';

// Generous bounds: the 20 MB per entry is the real limit; these keep one field from hiding it.
const URL_MAX = 8192;
const TEXT = 1_000_000;
const BODY = MAX_ENTRY_BYTES;
const SHORT = 200;

const status = oneOf('ok', 'warn', 'bad', 'info');
const cat = oneOf('tech', 'content', 'kw', 'social', 'speed');
const at = num(0, 8.64e15);
const url = str(URL_MAX);
const text = str(TEXT);
const texts = arr(text, 10_000);
const score = int(0, 100);

const page = obj({
  title: nul(text), desc: nul(text), robotsMeta: text, viewport: nul(text), lang: text, canonical: nul(url),
  og: obj({ title: nul(text), desc: nul(text), image: nul(url), url: nul(url) }),
  twitter: nul(text), favicon: bool, h1: texts, h2: texts, schema: texts, microdata: num(0),
  images: num(0), imgNoAlt: texts, imgAltTexts: texts, mixed: num(0), tel: bool, impressum: bool, datenschutz: bool,
  links: obj({ internal: num(0), external: num(0), generic: num(0) }),
  words: num(0), first100: text, text: str(BODY), firstP: text,
  status: int(0, 999), ms: num(0), size: num(0), redirects: num(0), https: bool, xRobots: text,
  robots: obj({ found: bool, text: text, blockAll: bool }),
  sitemap: obj({ found: bool, url: url, count: num(0) }),
  url, kw: text,
});

const check = obj({
  cat, id: str(SHORT), w: num(0, 1000), status, title: text, found: text, fix: text, gain: text,
  auto: bool, code: nul(text),
}, ['auto', 'code']);

const speed = obj({ perf: num(0, 100), lcp: nul(num(0)), fcp: nul(num(0)), cls: nul(num(0)), tbt: nul(num(0)) });

const analysis = obj({
  score, cats: dict(score, 10), url, at, kw: text, d: page, checks: arr(check, 500), speed: nul(speed),
}) as Shape<AnalysisResult>;

const sitePage = obj({
  url, status: int(0, 999), note: text, checked: bool, title: nul(text), desc: nul(text), noindex: bool,
  canonical: nul(url), score: nul(score), pts: dict(tuple(num(0), 2), 10),
  worst: nul(obj({ title: text, found: text, status })), links: arr(url, 100_000),
  via: oneOf('start', 'sitemap', 'link', 'canonical'), depth: nul(num(0)),
});

const audit = obj({
  start: url, host: str(URL_MAX), kw: text, at, limit: num(0), pages: arr(sitePage, 100_000),
  redirects: arr(obj({ from: url, to: url, hops: num(0) }), 100_000),
  sitemap: arr(url, 1_000_000), blocked: arr(url, 1_000_000), requests: num(0), complete: bool, cancelled: bool,
  notes: texts,
  findings: arr(obj({
    id: str(SHORT), status, title: text, found: text, fix: text, gain: text,
    items: arr(obj({ url, detail: text, refs: arr(url, 100_000) }, ['refs']), 1_000_000),
  }), 200),
  score: nul(score),
}) as Shape<SiteAudit>;

const fixMark = obj({ kind: oneOf('commit', 'undo'), sha: (v, p) => {
  const s = str(64)(v, p);
  if (!/^[0-9a-f]{7,64}$/i.test(s)) throw new Invalid(`${p}: keine Commit-Kennung`);
  return s;
}, at });

const site: Shape<string> = (v, p) => {
  const s = str(URL_MAX)(v, p);
  if (siteKey(s) !== s) throw new Invalid(`${p}: keine Website-Adresse`);
  return s;
};

const ENTRY: Record<HistoryEntry['kind'], Shape> = {
  analysis: obj({ kind: oneOf('analysis'), site, at, res: analysis, after: nul(fixMark) }),
  audit: obj({ kind: oneOf('audit'), site, at, audit }),
  fix: obj({ kind: oneOf('fix'), site, at, fix: fixMark }),
};

/** The entry as a clean copy, or the German reason why it is no usable entry. */
export function validEntry(v: unknown): HistoryEntry | string {
  const kind = (v as { kind?: unknown } | null)?.kind;
  if (typeof kind !== 'string' || !Object.prototype.hasOwnProperty.call(ENTRY, kind)) return 'unbekannte Art von Eintrag';
  try {
    const e = ENTRY[kind as HistoryEntry['kind']](v, kind) as HistoryEntry;
    // The entry's own moment and site follow from what it holds, so a file cannot file it elsewhere.
    if (e.kind === 'analysis' && (e.at !== e.res.at || siteKey(e.res.url) !== e.site)) return 'Datum oder Website passen nicht zum Inhalt';
    if (e.kind === 'audit' && (e.at !== e.audit.at || siteKey(e.audit.start) !== e.site)) return 'Datum oder Website passen nicht zum Inhalt';
    return e;
  } catch (err) {
    if (err instanceof Invalid) return err.message;
    throw err;
  }
}

/** The name of the export format in the file; anything else is refused. */
export const EXPORT_FORMAT = 'orvix-ranking-verlauf';
export const EXPORT_VERSION = 1;
/** An export of a site holds at most its bounds; more points at a file that is no export. */
const MAX_FILE_ENTRIES = (LIMITS.analysis + LIMITS.audit + LIMITS.fix) * 20;

export interface ParsedImport {
  entries: HistoryEntry[];
  /** German reasons for the entries left out, one per entry. */
  refused: string[];
}

/** Reads an export file's text; throws a German message when the file as a whole is unusable. */
export function parseExport(textOfFile: string): ParsedImport {
  let doc: unknown;
  try {
    doc = JSON.parse(textOfFile);
  } catch {
    throw new Error('Die Datei ist kein Orvix-Ranking-Verlauf (kein gültiges JSON).');
  }
  const d = doc as { format?: unknown; version?: unknown; entries?: unknown } | null;
  if (!d || typeof d !== 'object' || d.format !== EXPORT_FORMAT) throw new Error('Die Datei ist kein Orvix-Ranking-Verlauf.');
  if (d.version !== EXPORT_VERSION) throw new Error('Dieser Verlauf stammt aus einer anderen Version von Orvix Ranking und kann nicht übernommen werden.');
  if (!Array.isArray(d.entries)) throw new Error('Die Datei enthält keine Einträge.');
  if (d.entries.length > MAX_FILE_ENTRIES) throw new Error(`Die Datei enthält mehr als ${MAX_FILE_ENTRIES} Einträge.`);
  const entries: HistoryEntry[] = [];
  const refused: string[] = [];
  d.entries.forEach((raw, i) => {
    const e = validEntry(raw);
    if (typeof e === 'string') refused.push(`Eintrag ${i + 1}: ${e}`);
    else entries.push(e);
  });
  return { entries, refused };
}

/** The export file's text for the entries of one site. */
export function exportText(site: string, entries: readonly HistoryEntry[], now: number): string {
  return JSON.stringify({ format: EXPORT_FORMAT, version: EXPORT_VERSION, site, exported: now, entries }, null, 1);
}
