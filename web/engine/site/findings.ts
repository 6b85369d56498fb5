// The findings across pages, in the order the card lists them, each with its texts beside it,
// and the site-wide score. Pure: reads only the audit record.

import { nf } from '../../frame/format';
import type { Status } from '../types';
import type { SiteAudit, SiteFinding, SitePage } from './types';

/** A count with its noun: "1 Seite", "3 Seiten". */
function n(count: number, one: string, many: string): string {
  return `${nf(count)} ${count === 1 ? one : many}`;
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

function siteOf(a: SiteAudit): Site {
  const alias = new Map(a.redirects.map(r => [r.from, r.to]));
  return { pages: new Map(a.pages.map(p => [p.url, p])), alias, refs: linkedFrom(a, alias), blocked: new Set(a.blocked) };
}

/** A page Google can take into its index: answered 2xx as HTML, no noindex, no canonical elsewhere. */
function indexable(p: SitePage): boolean {
  return p.checked && !p.noindex && (!p.canonical || p.canonical === p.url);
}

/** Why an address cannot be in Google's index, or null when it can (or is unknown). */
function notIndexable(url: string, s: Site): string | null {
  if (s.blocked.has(url)) return 'durch robots.txt gesperrt';
  const to = s.alias.get(url);
  if (to) return 'leitet weiter auf ' + to;
  const p = s.pages.get(url);
  if (!p) return null;
  if (p.status === 0) return 'keine Antwort' + (p.note ? ': ' + p.note : '');
  if (p.status < 200 || p.status > 299) return 'antwortet mit ' + p.status;
  if (p.noindex) return 'auf „noindex“ gestellt';
  return null;
}

function finding(
  base: Omit<SiteFinding, 'status' | 'found' | 'items'>,
  items: SiteFinding['items'],
  bad: Status,
  found: string,
  none = 'Keine gefunden',
): SiteFinding {
  return { ...base, status: items.length ? bad : 'ok', found: items.length ? found : none, items };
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

function duplicates(
  base: Omit<SiteFinding, 'status' | 'found' | 'items'>,
  pages: SitePage[],
  text: (p: SitePage) => string | null,
  one: string,
  many: string,
): SiteFinding {
  const groups = groupsBy(pages, text);
  const items = groups.flatMap(g => g.map(p => ({ url: p.url, detail: `„${text(g[0])}“ – ${g.length} Seiten` })));
  return finding(base, items, 'warn', `${n(groups.length, one, many)} auf ${n(items.length, 'Seite', 'Seiten')}`, 'Alle verschieden');
}

export function siteFindings(a: SiteAudit, inSitemap: Set<string> = new Set(a.sitemap)): SiteFinding[] {
  const s = siteOf(a);
  const checked = a.pages.filter(p => p.checked);
  const shown = checked.filter(indexable);
  const out: SiteFinding[] = [];

  const broken = a.pages
    .filter(p => (p.status === 0 || p.status >= 400) && !p.checked && (s.refs.get(p.url)?.length ?? 0) > 0)
    .map(p => ({ url: p.url, detail: p.status ? `antwortet mit ${p.status}` : `keine Antwort: ${p.note}`, refs: s.refs.get(p.url) }));
  const linkCount = broken.reduce((n, b) => n + (b.refs?.length ?? 0), 0);
  out.push(finding({
    id: 'broken', title: 'Links auf kaputte Seiten',
    fix: 'Die Links auf die richtige Seite ändern oder entfernen – oder die fehlende Seite wiederherstellen bzw. per 301 auf eine passende Seite umleiten.',
    gain: 'Besucher landen nicht im Leeren, und Google verschwendet keine Zeit mit toten Seiten.',
  }, broken, 'bad', `${n(broken.length, 'kaputtes Ziel', 'kaputte Ziele')}, ${n(linkCount, 'Link', 'Links')} darauf`));

  const chains = a.redirects
    .filter(r => r.hops >= 2)
    .map(r => ({ url: r.from, detail: `${r.hops} Weiterleitungen bis ${r.to}`, refs: s.refs.get(r.from) ?? [] }));
  out.push(finding({
    id: 'chains', title: 'Weiterleitungsketten',
    fix: 'Links direkt auf die Endadresse setzen und jede Umleitung in einem Schritt zum Ziel führen.',
    gain: 'Jede Weiterleitung kostet Ladezeit – und Google folgt langen Ketten nicht immer bis zum Ende.',
  }, chains, 'warn', `${n(chains.length, 'Adresse', 'Adressen')} mit 2 oder mehr Weiterleitungen`));

  out.push(duplicates({
    id: 'dupTitle', title: 'Gleicher Seitentitel mehrfach',
    fix: 'Jeder Seite einen eigenen Titel geben: was genau auf dieser Seite steht + Ort + Marke.',
    gain: 'Google erkennt, welche Seite zu welcher Suche passt, statt sie gegeneinander antreten zu lassen.',
  }, shown, p => p.title, 'Titel', 'Titel'));

  out.push(duplicates({
    id: 'dupDesc', title: 'Gleiche Meta-Beschreibung mehrfach',
    fix: 'Für jede Seite eine eigene Beschreibung schreiben (70–160 Zeichen), die genau ihren Inhalt zusammenfasst.',
    gain: 'Eigene Beschreibungen machen jedes Ergebnis klickbar – doppelte ersetzt Google oft durch irgendeinen Text.',
  }, shown, p => p.desc, 'Beschreibung', 'Beschreibungen'));

  const noTitle = (p: SitePage) => !p.title;
  const noDesc = (p: SitePage) => !p.desc?.trim();
  const missing = checked
    .filter(p => noTitle(p) || noDesc(p))
    .map(p => ({ url: p.url, detail: noTitle(p) && noDesc(p) ? 'weder Titel noch Beschreibung' : noTitle(p) ? 'kein Titel' : 'keine Beschreibung' }));
  const nt = checked.filter(noTitle).length;
  out.push(finding({
    id: 'missing', title: 'Seiten ohne Titel oder Beschreibung',
    fix: 'Auf jeder Seite einen Titel (30–65 Zeichen) und eine Meta-Beschreibung (70–160 Zeichen) anlegen.',
    gain: 'Ohne Titel und Beschreibung bastelt Google sich selbst etwas zusammen – meist das Falsche.',
  }, missing, nt ? 'bad' : 'warn', `${n(nt, 'Seite', 'Seiten')} ohne Titel, ${n(checked.filter(noDesc).length, 'Seite', 'Seiten')} ohne Beschreibung`));

  const sitemapBad = a.sitemap.flatMap(u => {
    const why = notIndexable(u, s);
    return why ? [{ url: u, detail: why }] : [];
  });
  out.push(finding({
    id: 'sitemapBad', title: 'Gesperrte oder kaputte Seiten in der Sitemap',
    fix: 'In die Sitemap gehören nur Seiten, die mit 200 antworten und bei Google erscheinen dürfen. Gesperrte, umgeleitete und kaputte Einträge entfernen – oder die Sperre aufheben, wenn die Seite gefunden werden soll.',
    gain: 'Eine saubere Sitemap zeigt Google ohne Umwege, welche Seiten zählen.',
  }, sitemapBad, 'bad', n(sitemapBad.length, 'Eintrag', 'Einträge')));

  const canon = checked.flatMap(p => {
    if (!p.canonical || p.canonical === p.url) return [];
    const why = notIndexable(p.canonical, s);
    return why ? [{ url: p.url, detail: `Canonical ${p.canonical} – ${why}` }] : [];
  });
  out.push(finding({
    id: 'canonical', title: 'Canonical zeigt auf eine gesperrte Seite',
    fix: 'Den Canonical-Link auf die Seite selbst oder auf eine erreichbare Seite setzen, die bei Google erscheinen darf.',
    gain: 'Sonst nimmt Google im schlimmsten Fall keine der beiden Seiten auf.',
  }, canon, 'bad', n(canon.length, 'Seite', 'Seiten')));

  const base = (id: string, title: string, fix: string, gain: string) => ({ id, title, fix, gain });
  const notListed = base('notInSitemap', 'Seiten fehlen in der Sitemap',
    'Alle Seiten, die gefunden werden sollen, in die sitemap.xml aufnehmen.',
    'Google findet neue und tief verlinkte Seiten schneller.');
  if (!a.sitemap.length) {
    out.push({ ...notListed, status: 'info', found: 'Keine Sitemap gefunden – siehe Check „Sitemap“', items: [] });
  } else {
    const items = shown.filter(p => !inSitemap.has(p.url)).map(p => ({ url: p.url, detail: 'über Links gefunden', refs: s.refs.get(p.url) ?? [] }));
    out.push(finding(notListed, items, 'warn', n(items.length, 'Seite', 'Seiten')));
  }

  const orphan = base('orphans', 'Seiten ohne interne Links',
    'Von passenden Seiten (Menü, Leistungen, Blog) auf diese Seiten verlinken – oder sie aus der Sitemap nehmen, wenn sie weg können.',
    'Auf Seiten, auf die nichts verlinkt, schaut Google kaum – und Besucher finden sie nie.');
  if (!a.complete) {
    out.push({ ...orphan, status: 'info', found: 'Nicht alle Seiten geprüft – das lässt sich erst mit allen Seiten sicher sagen', items: [] });
  } else {
    const items = shown.filter(p => inSitemap.has(p.url) && !(s.refs.get(p.url)?.length)).map(p => ({ url: p.url, detail: 'nur in der Sitemap' }));
    out.push(finding(orphan, items, 'warn', `${n(items.length, 'Seite', 'Seiten')} aus der Sitemap, auf die nichts verlinkt`));
  }
  return out;
}
