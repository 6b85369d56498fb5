// The findings across pages, in the order the card lists them, each with its texts beside it,
// and the site-wide score. Pure: reads only the audit record.

import { nf, plural } from '../../frame/format';
import type { Status } from '../types';
import { onSite, siteOf as siteOfAddress } from './links';
import type { SiteAudit, SiteFinding, SitePage } from './types';

/** A count with its noun: "1 Seite", "3 Seiten". */
function n(count: number, one: string, many: string): string {
  return `${nf(count)} ${plural(count, one, many)}`;
}

/** Site-wide score: every check of every checked page counts by its weight, as on one page. */
export function siteScore(pages: SitePage[]): number | null {
  let sum = 0;
  let max = 0;
  for (const p of pages) {
    for (const [s, m] of Object.values(p.pts)) {
      sum += s;
      max += m;
    }
  }
  return max ? Math.round(sum / max * 100) : null;
}

/** Titles and descriptions that differ only in letter case or blanks are the same to a reader. */
export function sameTextKey(t: string | null): string {
  return (t ?? '').replace(/\s+/g, '').toLowerCase();
}

interface Site {
  pages: Map<string, SitePage>;
  inSitemap: Set<string>;
  checked: SitePage[];
  /** Checked pages Google may take into its index. */
  shown: SitePage[];
  unchecked: number;
  unanswered: number;
  /** Redirecting address → where it ends. */
  alias: Map<string, string>;
  /** Page → the pages that link to it (redirects followed). */
  refs: Map<string, string[]>;
  blocked: Set<string>;
}

/** Page → the pages that link to it, a link to a redirecting address counting for where it ends too. */
export function linkedFrom(a: Pick<SiteAudit, 'pages' | 'redirects'>, alias = new Map(a.redirects.map(r => [r.from, r.to]))): Map<string, string[]> {
  const refs = new Map<string, string[]>();
  const add = (to: string, from: string) => {
    if (to === from) return; // a page linking to itself helps nobody find it
    const list = refs.get(to);
    if (!list) refs.set(to, [from]);
    else if (list[list.length - 1] !== from) list.push(from);
  };
  for (const p of a.pages) {
    for (const l of p.links) {
      add(l, p.url);
      const to = alias.get(l);
      if (to) add(to, p.url);
    }
  }
  return refs;
}

function siteOf(a: SiteAudit): Pick<Site, 'pages' | 'alias' | 'refs' | 'blocked'> {
  const alias = new Map(a.redirects.map(r => [r.from, r.to]));
  return { pages: new Map(a.pages.map(p => [p.url, p])), alias, refs: linkedFrom(a, alias), blocked: new Set(a.blocked) };
}

/** A page Google can take into its index: answered 2xx as HTML, no noindex, no canonical elsewhere. */
function indexable(p: SitePage): boolean {
  return p.checked && !p.noindex && (!p.canonical || p.canonical === p.url);
}

/** Why an address cannot be in Google's index, or null when it can (or is unknown). */
function notIndexable(url: string, s: Pick<Site, 'pages' | 'alias' | 'blocked'>): string | null {
  if (s.blocked.has(url)) return 'durch robots.txt gesperrt';
  const to = s.alias.get(url);
  if (to) return 'leitet weiter auf ' + to;
  const p = s.pages.get(url);
  if (!p || p.refused) return null;
  if (p.status === 0) return 'keine Antwort' + (p.note ? ': ' + p.note : '');
  if (p.status < 200 || p.status > 299) return 'antwortet mit ' + p.status;
  if (p.noindex) return 'auf „noindex“ gestellt';
  return null;
}

/** What a finding's detector saw: the pages concerned with its verdict, or an information of its own. */
type Detected = { items: SiteFinding['items']; bad: Status; found: string } | { info: string };

/** One finding across pages: its texts beside the rule that detects it, in the card's order. */
interface FindingRow {
  id: string;
  title: string;
  /** How the card names the pages in `refs`, when not "verlinkt von". */
  refsLabel?: string;
  fix: string;
  gain: string;
  /** The text when the detector finds nothing on a fully checked site. */
  none?: string;
  detect(a: SiteAudit, s: Site): Detected;
}

function groupsBy(pages: SitePage[], text: (p: SitePage) => string | null): SitePage[][] {
  const groups = new Map<string, SitePage[]>();
  for (const p of pages) {
    const key = sameTextKey(text(p));
    if (!key) continue;
    const g = groups.get(key);
    if (g) g.push(p);
    else groups.set(key, [p]);
  }
  return [...groups.values()].filter(g => g.length > 1);
}

function duplicates(pages: SitePage[], text: (p: SitePage) => string | null, one: string, many: string): Detected {
  const groups = groupsBy(pages, text);
  const items = groups.flatMap(g => g.map(p => ({ url: p.url, detail: `„${text(g[0])}“ – ${g.length} Seiten` })));
  return { items, bad: 'warn', found: `${n(groups.length, one, many)} auf ${n(items.length, 'Seite', 'Seiten')}` };
}

const noTitle = (p: SitePage) => !p.title;
const noDesc = (p: SitePage) => !p.desc?.trim();

export const FINDINGS: FindingRow[] = [
  {
    id: 'broken', title: 'Links auf kaputte Seiten',
    fix: 'Die Links auf die richtige Seite ändern oder entfernen – oder die fehlende Seite wiederherstellen bzw. per 301 auf eine passende Seite umleiten.',
    gain: 'Besucher landen nicht im Leeren, und Google verschwendet keine Zeit mit toten Seiten.',
    detect: (a, s) => {
      // A page the service would not fetch was not checked; it is not broken for all we know.
      const items = a.pages
        .filter(p => (p.status === 0 || p.status >= 400) && !p.checked && !p.refused && (s.refs.get(p.url)?.length ?? 0) > 0)
        .map(p => ({ url: p.url, detail: p.status ? `antwortet mit ${p.status}` : `keine Antwort: ${p.note}`, refs: s.refs.get(p.url) }));
      const links = items.reduce((sum, b) => sum + (b.refs?.length ?? 0), 0);
      return { items, bad: 'bad', found: `${n(items.length, 'kaputtes Ziel', 'kaputte Ziele')}, ${n(links, 'Link', 'Links')} darauf` };
    },
  },
  {
    id: 'files', title: 'Kaputte Bilder, Skripte und Stylesheets', refsLabel: 'geladen von',
    fix: 'Die fehlenden Dateien wieder hochladen – oder die Verweise in den Seiten auf die richtige Adresse ändern bzw. entfernen.',
    gain: 'Ohne ihre Bilder, Skripte und Stylesheets sehen Besucher und Google eine halb kaputte Seite.',
    detect: a => {
      const f = a.files;
      if (!f) return { info: 'Bilder, Skripte und Stylesheets wurden bei dieser Prüfung nicht geprüft' };
      const items = f.broken.map(b => ({
        url: b.url, refs: b.refs,
        detail: (b.status ? `antwortet mit ${b.status}` : `keine Antwort: ${b.note}`) + (b.pages > b.refs.length ? ` – auf ${n(b.pages, 'Seite', 'Seiten')}` : ''),
      }));
      if (!items.length && f.unchecked) {
        return { info: `In den geprüften ${n(f.checked, 'Datei', 'Dateien')} keine gefunden – ${n(f.unchecked, 'Datei', 'Dateien')} nicht geprüft` };
      }
      const loading = Math.max(new Set(f.broken.flatMap(b => b.refs)).size, ...f.broken.map(b => b.pages));
      return { items, bad: 'bad', found: `${n(items.length, 'Datei fehlt', 'Dateien fehlen')}, geladen von ${n(loading, 'Seite', 'Seiten')}` };
    },
  },
  {
    id: 'redirects', title: 'Links auf Weiterleitungen',
    fix: 'Die Links direkt auf die Zieladresse setzen, damit kein Klick erst umgeleitet wird.',
    gain: 'Jede Weiterleitung kostet Ladezeit, und Google muss zwei Adressen statt einer abrufen.',
    detect: (a, s) => {
      const items = a.redirects
        .filter(r => r.hops === 1 && (s.refs.get(r.from)?.length ?? 0) > 0)
        .map(r => ({ url: r.from, detail: `leitet weiter auf ${r.to}`, refs: s.refs.get(r.from) }));
      const links = items.reduce((sum, r) => sum + (r.refs?.length ?? 0), 0);
      return { items, bad: 'warn', found: `${n(items.length, 'Weiterleitung', 'Weiterleitungen')}, ${n(links, 'Link', 'Links')} darauf` };
    },
  },
  {
    id: 'chains', title: 'Weiterleitungsketten',
    fix: 'Links direkt auf die Endadresse setzen und jede Umleitung in einem Schritt zum Ziel führen.',
    gain: 'Jede Weiterleitung kostet Ladezeit – und Google folgt langen Ketten nicht immer bis zum Ende.',
    detect: (a, s) => {
      // Only where a visitor or Google enters a chain: its later hops are part of it, not chains of their own.
      const items = a.redirects
        .filter(r => r.hops >= 2 && ((s.refs.get(r.from)?.length ?? 0) > 0 || s.inSitemap.has(r.from)))
        .map(r => ({ url: r.from, detail: `${r.hops} Weiterleitungen bis ${r.to}`, refs: s.refs.get(r.from) ?? [] }));
      return { items, bad: 'warn', found: `${n(items.length, 'Adresse', 'Adressen')} mit 2 oder mehr Weiterleitungen` };
    },
  },
  {
    id: 'dupTitle', title: 'Gleicher Seitentitel mehrfach',
    fix: 'Jeder Seite einen eigenen Titel geben: was genau auf dieser Seite steht + Ort + Marke.',
    gain: 'Google erkennt, welche Seite zu welcher Suche passt, statt sie gegeneinander antreten zu lassen.',
    none: 'Alle verschieden',
    detect: (_a, s) => duplicates(s.shown, p => p.title, 'Titel', 'Titel'),
  },
  {
    id: 'dupDesc', title: 'Gleiche Meta-Beschreibung mehrfach',
    fix: 'Für jede Seite eine eigene Beschreibung schreiben (70–160 Zeichen), die genau ihren Inhalt zusammenfasst.',
    gain: 'Eigene Beschreibungen machen jedes Ergebnis klickbar – doppelte ersetzt Google oft durch irgendeinen Text.',
    none: 'Alle verschieden',
    detect: (_a, s) => duplicates(s.shown, p => p.desc, 'Beschreibung', 'Beschreibungen'),
  },
  {
    id: 'missing', title: 'Seiten ohne Titel oder Beschreibung',
    fix: 'Auf jeder Seite einen Titel (30–65 Zeichen) und eine Meta-Beschreibung (70–160 Zeichen) anlegen.',
    gain: 'Ohne Titel und Beschreibung bastelt Google sich selbst etwas zusammen – meist das Falsche.',
    detect: (_a, s) => {
      const items = s.checked
        .filter(p => noTitle(p) || noDesc(p))
        .map(p => ({ url: p.url, detail: noTitle(p) && noDesc(p) ? 'weder Titel noch Beschreibung' : noTitle(p) ? 'kein Titel' : 'keine Beschreibung' }));
      const nt = s.checked.filter(noTitle).length;
      return {
        items, bad: nt ? 'bad' : 'warn',
        found: `${n(nt, 'Seite', 'Seiten')} ohne Titel, ${n(s.checked.filter(noDesc).length, 'Seite', 'Seiten')} ohne Beschreibung`,
      };
    },
  },
  {
    id: 'sitemapBad', title: 'Gesperrte oder kaputte Seiten in der Sitemap',
    fix: 'In die Sitemap gehören nur Seiten, die mit 200 antworten und bei Google erscheinen dürfen. Gesperrte, umgeleitete und kaputte Einträge entfernen – oder die Sperre aufheben, wenn die Seite gefunden werden soll.',
    gain: 'Eine saubere Sitemap zeigt Google ohne Umwege, welche Seiten zählen.',
    detect: (a, s) => {
      const items = a.sitemap.flatMap(u => {
        const why = notIndexable(u, s);
        return why ? [{ url: u, detail: why }] : [];
      });
      return { items, bad: 'bad', found: n(items.length, 'Eintrag', 'Einträge') };
    },
  },
  {
    id: 'canonical', title: 'Canonical zeigt auf eine gesperrte Seite',
    fix: 'Den Canonical-Link auf die Seite selbst oder auf eine erreichbare Seite setzen, die bei Google erscheinen darf.',
    gain: 'Sonst nimmt Google im schlimmsten Fall keine der beiden Seiten auf.',
    detect: (_a, s) => {
      const items = s.checked.flatMap(p => {
        if (!p.canonical || p.canonical === p.url) return [];
        const why = notIndexable(p.canonical, s);
        return why ? [{ url: p.url, detail: `Canonical ${p.canonical} – ${why}` }] : [];
      });
      return { items, bad: 'bad', found: n(items.length, 'Seite', 'Seiten') };
    },
  },
  {
    id: 'canonicalOff', title: 'Canonical ist keine Webadresse oder zeigt auf eine andere Domain',
    fix: 'Im Canonical-Link die vollständige Adresse der Seite selbst eintragen (https://…) – keinen Dateipfad und keine fremde Domain.',
    gain: 'Einen ungültigen Canonical übergeht Google; einer auf eine fremde Domain kann diese Seite aus dem Index nehmen.',
    detect: (a, s) => {
      const items = s.checked.flatMap(p => {
        if (!p.canonicalHref) return [];
        if (!p.canonical) return [{ url: p.url, detail: `„${p.canonicalHref}“ ist keine Webadresse` }];
        if (!onSite(p.canonical, a.host)) return [{ url: p.url, detail: `„${p.canonicalHref}“ zeigt auf ${siteOfAddress(p.canonical)}` }];
        return [];
      });
      return { items, bad: 'bad', found: n(items.length, 'Seite', 'Seiten') };
    },
  },
  {
    id: 'notInSitemap', title: 'Seiten fehlen in der Sitemap',
    fix: 'Alle Seiten, die gefunden werden sollen, in die sitemap.xml aufnehmen.',
    gain: 'Google findet neue und tief verlinkte Seiten schneller.',
    detect: (a, s) => {
      if (!a.sitemap.length) return { info: 'Keine Sitemap gefunden – siehe Check „Sitemap“' };
      const items = s.shown.filter(p => !s.inSitemap.has(p.url)).map(p => ({ url: p.url, detail: 'über Links gefunden', refs: s.refs.get(p.url) ?? [] }));
      return { items, bad: 'warn', found: n(items.length, 'Seite', 'Seiten') };
    },
  },
  {
    id: 'orphans', title: 'Seiten ohne interne Links',
    fix: 'Von passenden Seiten (Menü, Leistungen, Blog) auf diese Seiten verlinken – oder sie aus der Sitemap nehmen, wenn sie weg können.',
    gain: 'Auf Seiten, auf die nichts verlinkt, schaut Google kaum – und Besucher finden sie nie.',
    detect: (a, s) => {
      if (s.unchecked || s.unanswered || !a.complete) return { info: 'Nicht alle Seiten geprüft – das lässt sich erst mit allen Seiten sicher sagen' };
      const items = s.shown.filter(p => s.inSitemap.has(p.url) && !(s.refs.get(p.url)?.length)).map(p => ({ url: p.url, detail: 'nur in der Sitemap' }));
      return { items, bad: 'warn', found: `${n(items.length, 'Seite', 'Seiten')} aus der Sitemap, auf die nichts verlinkt` };
    },
  },
];

/** Why no page could be assessed: the most frequent note of the pages, if any. */
function nothingChecked(a: SiteAudit): string {
  const notes = new Map<string, number>();
  for (const p of a.pages) if (p.note) notes.set(p.note, (notes.get(p.note) ?? 0) + 1);
  const top = [...notes].sort((x, y) => y[1] - x[1])[0]?.[0];
  return 'Nicht geprüft – keine Seite konnte bewertet werden' + (top ? ` (${top.replace(/[.\s]+$/, '')})` : '');
}

/** What was left out, for a text that found nothing: "3 Adressen nicht geprüft, 8 Adressen ohne Antwort". */
export function leftOutText(unchecked: number, unanswered: number): string {
  const parts = [
    ...(unchecked ? [`${n(unchecked, 'Adresse', 'Adressen')} nicht geprüft`] : []),
    ...(unanswered ? [`${n(unanswered, 'Adresse', 'Adressen')} ohne Antwort`] : []),
  ];
  return parts.length ? parts.join(', ') : 'weitere Adressen nicht geprüft';
}

/** A finding that found nothing, where not every address could be checked: no all-clear. */
function noneInChecked(checked: number, unchecked: number, unanswered: number): string {
  const where = checked === 1 ? 'Auf der einen geprüften Seite' : `In den geprüften ${nf(checked)} Seiten`;
  return `${where} keine gefunden – ${leftOutText(unchecked, unanswered)}`;
}

/** Why the site has no score, or null when it has one. */
export function noScoreWhy(a: SiteAudit): string | null {
  if (a.score !== null) return null;
  return a.pages.length ? 'keine Seite bewertet' : 'keine Seite abgerufen';
}

/** How many known addresses the audit could not check: left over at the limit, or refused. */
export function uncheckedOf(a: SiteAudit): number {
  return (a.unchecked ?? 0) + a.pages.filter(p => p.refused).length;
}

/** How many addresses never answered (no connection, time-out, redirects in a circle): what they hold is unknown. */
export function unansweredOf(a: SiteAudit): number {
  return a.pages.filter(p => p.status === 0 && !p.refused && !p.checked).length;
}

export function siteFindings(a: SiteAudit, inSitemap: Set<string> = new Set(a.sitemap)): SiteFinding[] {
  const base = siteOf(a);
  const checked = a.pages.filter(p => p.checked);
  const s = { ...base, inSitemap, checked, shown: checked.filter(indexable), unchecked: uncheckedOf(a), unanswered: unansweredOf(a) };
  const partial = s.unchecked > 0 || s.unanswered > 0 || !a.complete;
  return FINDINGS.map(row => {
    const { id, title, fix, gain } = row;
    const out = { id, title, fix, gain, items: [] as SiteFinding['items'], ...(row.refsLabel && { refsLabel: row.refsLabel }) };
    if (!checked.length) return { ...out, status: 'info', found: nothingChecked(a) };
    const d = row.detect(a, s);
    if ('info' in d) return { ...out, status: 'info', found: d.info };
    if (d.items.length) return { ...out, status: d.bad, found: d.found, items: d.items };
    if (partial) return { ...out, status: 'info', found: noneInChecked(checked.length, s.unchecked, s.unanswered) };
    return { ...out, status: 'ok', found: row.none ?? 'Keine gefunden' };
  });
}
