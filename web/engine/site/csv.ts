// The site audit as a CSV file for German spreadsheet programs: UTF-8 with a byte-order mark,
// semicolons, CRLF, every field quoted where it must be. One row per page.

import { STL } from '../score';
import { linkedFrom } from './findings';
import type { SiteAudit } from './types';

const HEAD = ['Adresse', 'Status', 'Punkte', 'Titel', 'Meta-Beschreibung', 'Wichtigster Punkt', 'In der Sitemap', 'Verlinkt von', 'noindex', 'Canonical', 'Befunde', 'Hinweis'];

/** One field: quoted when it holds a semicolon, quote or line break; a leading =, +, -, @ is defused. */
export function csvField(v: unknown): string {
  let s = v === null || v === undefined ? '' : String(v);
  // Page texts are foreign: a title starting with "=" must not run as a formula in the spreadsheet.
  if (/^[=+\-@\t\r]/.test(s)) s = "'" + s;
  return /[;"\r\n]/.test(s) ? '"' + s.replace(/"/g, '""') + '"' : s;
}

export function siteCsv(a: SiteAudit): string {
  const inSitemap = new Set(a.sitemap);
  const refs = linkedFrom(a);
  const marks = new Map<string, string[]>();
  for (const f of a.findings) {
    if (f.status === 'ok' || f.status === 'info') continue;
    for (const it of f.items) {
      const m = marks.get(it.url) ?? [];
      if (!m.includes(f.title)) m.push(f.title);
      marks.set(it.url, m);
    }
  }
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
  return '\uFEFF' + [HEAD, ...rows].map(r => r.map(csvField).join(';')).join('\r\n') + '\r\n';
}

/** File name for the download: site host and date, e.g. "website-beispiel.de-2026-01-05.csv". */
export function csvName(a: SiteAudit): string {
  const d = new Date(a.at);
  const pad = (n: number) => String(n).padStart(2, '0');
  return `website-${a.host.replace(/[^a-z0-9.-]/gi, '_')}-${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}.csv`;
}
