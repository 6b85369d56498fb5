// The site audit as a CSV file for German spreadsheet programs: UTF-8 with a byte-order mark,
// semicolons, CRLF, every field quoted where it must be. One row per page, then one per other
// address a finding names (a broken file, a redirect, a blocked sitemap entry), so the file holds
// every finding the card shows.

import { nf } from '../../frame/format';
import { STL } from '../score';
import { linkedFrom } from './findings';
import type { SiteAudit, SiteFinding } from './types';

const HEAD = ['Adresse', 'Status', 'Punkte', 'Titel', 'Meta-Beschreibung', 'Wichtigster Punkt', 'In der Sitemap', 'Verlinkt von', 'noindex', 'Canonical', 'Befunde', 'Hinweis'];

/** One field: quoted when it holds a semicolon, quote or line break; a leading =, +, -, @ is defused. */
export function csvField(v: unknown): string {
  let s = v === null || v === undefined ? '' : String(v);
  // Page texts are foreign: a title starting with "=" must not run as a formula in the spreadsheet.
  if (/^[=+\-@\t\r]/.test(s)) s = "'" + s;
  return /[;"\r\n]/.test(s) ? '"' + s.replace(/"/g, '""') + '"' : s;
}

// A spreadsheet cell holds at most 32 767 characters; a list of pages stops well before.
const CELL_MAX = 32_000;

/** "geladen von https://…/a, https://…/b", cut with "und N weiteren" before a cell overflows. */
function pageList(label: string, urls: string[]): string {
  let out = label;
  for (let i = 0; i < urls.length; i++) {
    const next = (i ? ', ' : ' ') + urls[i];
    if (out.length + next.length > CELL_MAX) return `${out} und ${nf(urls.length - i)} weiteren`;
    out += next;
  }
  return out;
}

/** What the findings say about one address that is no page of the table. */
interface Other {
  marks: string[];
  details: string[];
  refs: string;
}

export function siteCsv(a: SiteAudit): string {
  const inSitemap = new Set(a.sitemap);
  const refs = linkedFrom(a);
  const pageUrls = new Set(a.pages.map(p => p.url));
  const marks = new Map<string, string[]>();
  const others = new Map<string, Other>();
  const note = (f: SiteFinding, it: SiteFinding['items'][number]) => {
    const o = others.get(it.url) ?? { marks: [], details: [], refs: '' };
    others.set(it.url, o);
    if (!o.marks.includes(f.title)) o.marks.push(f.title);
    if (it.detail && !o.details.includes(it.detail)) o.details.push(it.detail);
    if (!o.refs && it.refs?.length) o.refs = pageList(f.refsLabel ?? 'verlinkt von', it.refs);
  };
  for (const f of a.findings) {
    if (f.status === 'ok' || f.status === 'info') continue;
    for (const it of f.items) {
      if (!pageUrls.has(it.url)) { note(f, it); continue; }
      const m = marks.get(it.url) ?? [];
      if (!m.includes(f.title)) m.push(f.title);
      marks.set(it.url, m);
    }
  }
  const files = new Map((a.files?.broken ?? []).map(b => [b.url, b]));
  const redirects = new Set(a.redirects.map(r => r.from));
  const blocked = new Set(a.blocked);
  const otherStatus = (url: string): string | number => {
    const file = files.get(url);
    if (file) return file.status || 'keine Antwort';
    return redirects.has(url) ? 'Weiterleitung' : blocked.has(url) ? 'gesperrt' : '';
  };
  const otherRows = [...others].map(([url, o]) => [
    url,
    otherStatus(url),
    '', '', '', '',
    inSitemap.has(url) ? 'ja' : 'nein',
    // For a file the pages that load it; they are counted in full even where only the first are kept.
    files.get(url)?.pages ?? refs.get(url)?.length ?? 0,
    '', '',
    o.marks.join(' · '),
    [o.details.join(' · '), o.refs].filter(Boolean).join(' – '),
  ]);
  const rows = a.pages.map(p => [
    p.url,
    p.status || (p.refused ? 'nicht geprüft' : 'keine Antwort'),
    p.score ?? '',
    p.title ?? '',
    p.desc ?? '',
    p.worst ? `${STL[p.worst.status]}: ${p.worst.title} (${p.worst.found})` : '',
    inSitemap.has(p.url) ? 'ja' : 'nein',
    refs.get(p.url)?.length ?? 0,
    p.noindex ? 'ja' : 'nein',
    // As the page writes it: a canonical that is no web address is a fact to see, not to drop.
    p.canonicalHref ?? p.canonical ?? '',
    (marks.get(p.url) ?? []).join(' · '),
    p.note,
  ]);
  return '\uFEFF' + [HEAD, ...rows, ...otherRows].map(r => r.map(csvField).join(';')).join('\r\n') + '\r\n';
}

/** File name for the download: site host and date, e.g. "website-beispiel.de-2026-01-05.csv". */
export function csvName(a: SiteAudit): string {
  const d = new Date(a.at);
  const pad = (n: number) => String(n).padStart(2, '0');
  return `website-${a.host.replace(/[^a-z0-9.-]/gi, '_')}-${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}.csv`;
}
