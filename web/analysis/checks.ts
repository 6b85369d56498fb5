// The check catalogue: one entry per rule, in catalogue order, with its German texts beside it.
// runChecks is a pure function of the page record, so it is rerun whenever the search term changes.

import { esc, nf } from '../frame/format';
import { host } from '../frame/url';
import { blocksIndexing, kwHit, kwNorm, words } from './text';
import type { CatKey, Check, PageRecord, Status } from './types';

export const CATS: { key: CatKey; label: string }[] = [
  { key: 'tech', label: 'Technik' },
  { key: 'content', label: 'Inhalt' },
  { key: 'kw', label: 'Suchbegriff' },
  { key: 'social', label: 'Social & Lokal' },
  { key: 'speed', label: 'Tempo' },
];

type Rule = {
  cat: CatKey;
  id: string;
  w: number | ((d: PageRecord) => number);
  title: string;
  /** Absent: the rule applies to every page. */
  when?: (d: PageRecord) => boolean;
  status: (d: PageRecord) => Status;
  found: (d: PageRecord) => string;
  fix: string | ((d: PageRecord) => string);
  gain: string;
  auto?: (d: PageRecord) => boolean;
  code?: (d: PageRecord) => string | null;
};

const HIT = ['Nein', 'Nur einzelne Wörter', 'Ja'];
const FOLLOW: Status[] = ['bad', 'warn', 'ok'];

const filled = (s: string | null | undefined): boolean => typeof s === 'string' && s !== '';
const originOf = (url: string): string => {
  try {
    return new URL(url).origin;
  } catch {
    return '';
  }
};
const kwHitIn = (text: string | null | undefined, d: PageRecord) => kwHit(text, d.kw);
const anyHit = (text: string | null | undefined, d: PageRecord): Status => (kwHitIn(text, d) > 0 ? 'ok' : 'warn');
const hasKw = (d: PageRecord) => filled(d.kw);
const quoted = (term: string, rest: string) => '„' + term + '“' + rest;

/** Path and host of the final address as plain words, for the search term in the address. */
function urlWords(url: string): string {
  let text: string;
  try {
    const u = new URL(url);
    text = decodeURIComponent(u.pathname + ' ' + u.hostname);
  } catch {
    text = '';
  }
  return text.replace(/[-_/.]/g, ' ');
}

// The density check asks for the count several times; normalising a long page once is enough.
let lastCount = { text: '', kw: '', n: 0 };

/** Non-overlapping occurrences of the normalised term in the normalised visible text. */
function occurrences(d: PageRecord): number {
  const text = d.text ?? '';
  const kw = d.kw ?? '';
  if (lastCount.text === text && lastCount.kw === kw) return lastCount.n;
  const t = kwNorm(kw);
  let n = 0;
  if (t) {
    const x = kwNorm(text);
    for (let i = x.indexOf(t); i >= 0; i = x.indexOf(t, i + t.length)) n++;
  }
  lastCount = { text, kw, n };
  return n;
}

function density(d: PageRecord): number {
  const n = occurrences(d);
  const k = words(d.kw).length;
  return d.words ? (n * k) / d.words * 100 : 0;
}

const COMPANY_TYPES = ['localbusiness', 'organization', 'store', 'restaurant', 'professionalservice', 'corporation', 'person'];

const RULES: Rule[] = [
  // Technik
  {
    cat: 'tech', id: 'status', w: 10, title: 'Seite erreichbar',
    status: d => (d.status === 200 ? 'ok' : 'bad'),
    found: d => 'Antwort-Code ' + d.status,
    fix: 'Die Seite muss mit Code 200 antworten. Fehlerseiten (404/500) beim Hosting prüfen.',
    gain: 'Google kann die Seite überhaupt nur dann aufnehmen.',
  },
  {
    cat: 'tech', id: 'https', w: 8, title: 'Sichere Verbindung (HTTPS)',
    status: d => (d.https ? 'ok' : 'bad'),
    found: d => (d.https ? 'HTTPS aktiv' : 'Nur HTTP – unsicher'),
    fix: 'SSL-Zertifikat aktivieren (bei Netlify kostenlos, automatisch) und alles auf https:// umleiten.',
    gain: 'Google bevorzugt sichere Seiten, Browser warnen sonst Besucher.',
  },
  {
    cat: 'tech', id: 'index', w: 10, title: 'Darf bei Google erscheinen',
    status: d => (noindex(d) ? 'bad' : 'ok'),
    found: d => (noindex(d) ? 'Seite ist auf „noindex“ gestellt' : 'Kein Sperr-Hinweis gefunden'),
    fix: 'Den Eintrag <meta name="robots" content="noindex"> entfernen.',
    gain: 'Mit „noindex“ zeigt Google die Seite gar nicht an.',
    auto: () => false,
  },
  {
    cat: 'tech', id: 'robots', w: d => (d.robots.blockAll ? 10 : 3), title: 'robots.txt',
    status: d => (d.robots.blockAll ? 'bad' : d.robots.found ? 'ok' : 'warn'),
    found: d => (d.robots.blockAll ? 'Sperrt die komplette Seite für Google' : d.robots.found ? 'Vorhanden' : 'Fehlt'),
    fix: d => (d.robots.blockAll
      ? 'In der robots.txt die Zeile „Disallow: /“ entfernen.'
      : 'Datei robots.txt anlegen (Regeln für Suchmaschinen) mit Verweis auf die Sitemap.'),
    gain: 'Suchmaschinen wissen, was sie lesen dürfen und wo die Sitemap liegt.',
    auto: d => !d.robots.blockAll,
    code: d => (d.robots.found ? null : ['User-agent: *', 'Allow: /', '', 'Sitemap: ' + originOf(d.url) + '/sitemap.xml'].join('\n')),
  },
  {
    cat: 'tech', id: 'sitemap', w: 4, title: 'Sitemap',
    status: d => (d.sitemap.found ? 'ok' : 'warn'),
    found: d => (d.sitemap.found ? d.sitemap.count + ' Seiten eingetragen' : 'Keine Sitemap gefunden'),
    fix: 'sitemap.xml anlegen (Inhaltsverzeichnis für Google) und in der Google Search Console einreichen.',
    gain: 'Google findet alle Unterseiten schneller.',
    auto: () => true,
  },
  {
    cat: 'tech', id: 'viewport', w: 6, title: 'Handy-tauglich (Viewport)',
    status: d => (filled(d.viewport) ? 'ok' : 'bad'),
    found: d => (filled(d.viewport) ? 'Vorhanden' : 'Fehlt'),
    fix: 'Viewport-Angabe in den Kopf der Seite einfügen.',
    gain: 'Google bewertet zuerst die Handy-Version – ohne das wirkt die Seite am Handy winzig.',
    auto: () => true,
    code: () => '<meta name="viewport" content="width=device-width, initial-scale=1">',
  },
  {
    cat: 'tech', id: 'lang', w: 3, title: 'Sprache angegeben',
    status: d => (filled(d.lang) ? 'ok' : 'warn'),
    found: d => (filled(d.lang) ? 'lang="' + d.lang + '"' : 'Keine Sprache angegeben'),
    fix: 'Im <html>-Tag die Sprache angeben: lang="de".',
    gain: 'Google ordnet die Seite der richtigen Sprache und dem richtigen Land zu.',
    auto: () => true,
    code: () => '<html lang="de">',
  },
  {
    cat: 'tech', id: 'canonical', w: 3, title: 'Haupt-Adresse (Canonical)',
    status: d => canonicalVerdict(d).status,
    found: d => canonicalVerdict(d).found,
    fix: 'Canonical-Link setzen, der auf die eigene Adresse zeigt.',
    gain: 'Verhindert, dass Google doppelte Inhalte erkennt und dich abwertet.',
    auto: () => true,
    code: d => '<link rel="canonical" href="' + esc(d.url) + '">',
  },
  {
    cat: 'tech', id: 'ttfb', w: 5, title: 'Antwortzeit des Servers',
    status: d => (d.ms <= 800 ? 'ok' : d.ms <= 1800 ? 'warn' : 'bad'),
    found: d => nf(d.ms) + ' ms',
    fix: 'Hosting mit schnellem Server/CDN nutzen (z. B. Netlify), Seite cachen lassen.',
    gain: 'Schnelle Seiten ranken besser und Besucher springen seltener ab.',
  },
  {
    cat: 'tech', id: 'size', w: 2, title: 'Größe der Seite',
    status: d => (kb(d) <= 600 ? 'ok' : kb(d) <= 1600 ? 'warn' : 'bad'),
    found: d => nf(kb(d)) + ' KB HTML',
    fix: 'Eingebettete Bilder/Schriften auslagern, unnötigen Code entfernen.',
    gain: 'Kleinere Seiten laden schneller, besonders am Handy.',
  },
  {
    cat: 'tech', id: 'redirects', w: 2, title: 'Weiterleitungen',
    status: d => (d.redirects <= 1 ? 'ok' : 'warn'),
    found: d => (d.redirects ? d.redirects + ' Weiterleitung(en)' : 'Keine'),
    fix: 'Direkt auf die Endadresse verlinken (mit https und www-Variante).',
    gain: 'Jede Weiterleitung kostet Zeit.',
  },
  {
    cat: 'tech', id: 'schema', w: 4, title: 'Strukturierte Daten',
    status: d => (d.schema.length > 0 || d.microdata > 0 ? 'ok' : 'warn'),
    found: d => (d.schema.length > 0
      ? [...new Set(d.schema)].slice(0, 4).join(', ')
      : d.microdata > 0 ? 'Microdata vorhanden' : 'Keine'),
    fix: 'Strukturierte Daten (JSON-LD) einbauen, z. B. „LocalBusiness“ mit Name, Adresse, Telefon, Öffnungszeiten.',
    gain: 'Google versteht dein Unternehmen besser und zeigt eventuell Sterne, Adresse & Co. direkt im Ergebnis.',
    code: d => schemaSnippet(d),
  },
  {
    cat: 'tech', id: 'mixed', w: 3, title: 'Unsichere Inhalte',
    when: d => d.https,
    status: d => (d.mixed > 0 ? 'warn' : 'ok'),
    found: d => (d.mixed > 0 ? d.mixed + ' Datei(en) über http://' : 'Keine'),
    fix: 'Alle Bilder, Skripte und Styles über https:// laden.',
    gain: 'Sonst zeigt der Browser „Nicht sicher“.',
  },
  {
    cat: 'tech', id: 'favicon', w: 1, title: 'Favicon (Seiten-Icon)',
    status: d => (d.favicon ? 'ok' : 'warn'),
    found: d => (d.favicon ? 'Vorhanden' : 'Fehlt'),
    fix: 'Favicon hinterlegen (kleines Logo im Browser-Tab).',
    gain: 'Google zeigt es in den Ergebnissen neben deiner Seite – mehr Wiedererkennung.',
  },

  // Inhalt
  {
    cat: 'content', id: 'title', w: 8, title: 'Seitentitel',
    status: d => (!filled(d.title) ? 'bad' : inRange(d.title!.length, 30, 65) ? 'ok' : 'warn'),
    found: d => (filled(d.title) ? '„' + d.title + '“ (' + d.title!.length + ' Zeichen)' : 'Fehlt'),
    fix: d => (!filled(d.title)
      ? 'Titel anlegen: Hauptleistung + Ort + Marke, 30–65 Zeichen.'
      : d.title!.length < 30
        ? 'Titel ist zu kurz – Leistung und Ort ergänzen (30–65 Zeichen).'
        : 'Titel ist zu lang – Google schneidet ihn ab. Auf 65 Zeichen kürzen.'),
    gain: 'Der Titel ist der wichtigste Text für Google und die blaue Überschrift im Ergebnis.',
    auto: d => !filled(d.title),
  },
  {
    cat: 'content', id: 'desc', w: 6, title: 'Meta-Beschreibung',
    status: d => (!filled(d.desc) ? 'bad' : inRange(d.desc!.length, 70, 160) ? 'ok' : 'warn'),
    found: d => (filled(d.desc) ? d.desc!.length + ' Zeichen' : 'Fehlt'),
    fix: d => (!filled(d.desc)
      ? 'Beschreibung anlegen: 1–2 Sätze mit Nutzen und Aufforderung (70–160 Zeichen).'
      : d.desc!.length < 70
        ? 'Etwas ausführlicher schreiben (70–160 Zeichen).'
        : 'Auf 160 Zeichen kürzen, sonst wird sie abgeschnitten.'),
    gain: 'Der graue Text unter dem Titel in Google – entscheidet, ob Leute klicken.',
    auto: d => !filled(d.desc),
    code: d => (filled(d.desc) ? null : '<meta name="description" content="' + esc(suggestDesc(d)) + '">'),
  },
  {
    cat: 'content', id: 'h1', w: 6, title: 'Hauptüberschrift (H1)',
    status: d => (h1s(d).length === 1 ? 'ok' : h1s(d).length === 0 ? 'bad' : 'warn'),
    found: d => (h1s(d).length ? h1s(d).length + '× – „' + h1s(d)[0].slice(0, 70) + '“' : 'Keine H1'),
    fix: d => (h1s(d).length === 0
      ? 'Genau eine Hauptüberschrift (H1) mit deiner Kernleistung setzen.'
      : 'Nur eine H1 pro Seite verwenden, die anderen zu H2 machen.'),
    gain: 'Sagt Google in einem Satz, worum es auf der Seite geht.',
  },
  {
    cat: 'content', id: 'h2', w: 3, title: 'Zwischenüberschriften (H2)',
    status: d => (h2s(d).length >= 2 ? 'ok' : 'warn'),
    found: d => h2s(d).length + ' gefunden',
    fix: 'Text mit Zwischenüberschriften gliedern (z. B. Leistungen, Ablauf, Preise, FAQ).',
    gain: 'Bessere Lesbarkeit – Google erkennt die Themen der Seite.',
  },
  {
    cat: 'content', id: 'words', w: 6, title: 'Textmenge',
    status: d => (d.words >= 600 ? 'ok' : d.words >= 300 ? 'warn' : 'bad'),
    found: d => nf(d.words) + ' Wörter',
    fix: 'Mehr hilfreichen Text schreiben: Leistungen, Ablauf, Fragen & Antworten (FAQ), Referenzen – mind. 600 Wörter.',
    gain: 'Mehr Inhalt = mehr Suchbegriffe, bei denen du gefunden wirst.',
  },
  {
    cat: 'content', id: 'alt', w: 4, title: 'Bild-Beschreibungen (Alt-Text)',
    status: d => {
      const m = d.images;
      const n = d.imgNoAlt.length;
      return m === 0 ? 'info' : n === 0 ? 'ok' : n / m <= 0.2 ? 'warn' : 'bad';
    },
    found: d => (d.images === 0
      ? 'Keine Bilder'
      : d.imgNoAlt.length > 0 ? d.imgNoAlt.length + ' von ' + d.images + ' Bildern ohne Alt-Text' : 'Alle ' + d.images + ' Bilder beschrieben'),
    fix: 'Jedem Bild einen kurzen beschreibenden Alt-Text geben (z. B. „Hochzeitsfotograf in Bielefeld beim Shooting“).',
    // Shown after the label „Bringt“: the text must not start with that word again.
    gain: 'Treffer in der Google-Bildersuche und hilft blinden Besuchern.',
    auto: d => d.imgNoAlt.length > 0,
  },
  {
    cat: 'content', id: 'internal', w: 3, title: 'Interne Links',
    status: d => (d.links.internal >= 5 ? 'ok' : d.links.internal >= 1 ? 'warn' : 'bad'),
    found: d => d.links.internal + ' intern · ' + d.links.external + ' extern',
    fix: 'Unterseiten sinnvoll untereinander verlinken (z. B. Leistung → Kontakt, Referenzen).',
    gain: 'Google findet alle Seiten und versteht, welche wichtig sind.',
  },
  {
    cat: 'content', id: 'linktext', w: 1, title: 'Aussagekräftige Linktexte',
    status: d => (d.links.generic <= 1 ? 'ok' : 'warn'),
    found: d => (d.links.generic ? d.links.generic + '× „hier klicken“ o. Ä.' : 'Gut'),
    fix: 'Statt „hier klicken“ beschreiben, wohin der Link führt (z. B. „Preise für Hochzeitsvideos“).',
    gain: 'Google versteht die verlinkten Seiten besser.',
  },

  // Suchbegriff – only with a search term
  {
    cat: 'kw', id: 'kwTitle', w: 8, title: 'Suchbegriff im Titel', when: hasKw,
    status: d => FOLLOW[kwHitIn(d.title, d)],
    found: d => HIT[kwHitIn(d.title, d)],
    fix: d => quoted(d.kw, ' möglichst weit vorne in den Seitentitel schreiben.'),
    gain: 'Der stärkste Einzelfaktor auf der Seite selbst.',
    auto: () => false,
  },
  {
    cat: 'kw', id: 'kwH1', w: 6, title: 'Suchbegriff in der H1', when: hasKw,
    status: d => FOLLOW[kwHitIn(d.h1.join(' '), d)],
    found: d => HIT[kwHitIn(d.h1.join(' '), d)],
    fix: d => quoted(d.kw, ' in die Hauptüberschrift einbauen.'),
    gain: 'Bestätigt Google das Hauptthema der Seite.',
  },
  {
    cat: 'kw', id: 'kwDesc', w: 4, title: 'Suchbegriff in der Beschreibung', when: hasKw,
    status: d => FOLLOW[kwHitIn(d.desc, d)],
    found: d => HIT[kwHitIn(d.desc, d)],
    fix: d => quoted(d.kw, ' in die Meta-Beschreibung schreiben.'),
    gain: 'Google hebt den Begriff fett hervor – mehr Klicks.',
  },
  {
    cat: 'kw', id: 'kwUrl', w: 2, title: 'Suchbegriff in der Adresse', when: hasKw,
    status: d => anyHit(urlWords(d.url), d),
    found: d => (kwHitIn(urlWords(d.url), d) > 0 ? 'Ja' : 'Nein'),
    fix: 'Für Unterseiten sprechende Adressen nutzen, z. B. /fotograf-bielefeld.',
    gain: 'Kleiner Pluspunkt und klarer für Besucher.',
  },
  {
    cat: 'kw', id: 'kwFirst', w: 4, title: 'Suchbegriff im ersten Absatz', when: hasKw,
    status: d => FOLLOW[kwHitIn(d.first100, d)],
    found: d => HIT[kwHitIn(d.first100, d)],
    fix: d => quoted(d.kw, ' in den ersten 100 Wörtern erwähnen.'),
    gain: 'Google gewichtet den Anfang einer Seite stärker.',
  },
  {
    cat: 'kw', id: 'kwDens', w: 3, title: 'Häufigkeit im Text', when: hasKw,
    status: d => {
      const n = occurrences(d);
      return n === 0 ? 'bad' : density(d) > 3.5 ? 'warn' : n >= 2 ? 'ok' : 'warn';
    },
    found: d => occurrences(d) + '× (' + oneDecimal(density(d)) + ' %)',
    fix: d => (occurrences(d) === 0
      ? quoted(d.kw, ' kommt im Text gar nicht vor – natürlich einbauen.')
      : density(d) > 3.5
        ? 'Zu oft – wirkt für Google wie Spam. Mit ähnlichen Begriffen abwechseln.'
        : 'Begriff 2–5× natürlich im Text verwenden.'),
    gain: 'Zeigt Google, dass die Seite wirklich zum Thema passt.',
  },
  {
    cat: 'kw', id: 'kwH2', w: 2, title: 'Suchbegriff in einer H2', when: hasKw,
    status: d => anyHit(d.h2.join(' '), d),
    found: d => (kwHitIn(d.h2.join(' '), d) > 0 ? 'Ja' : 'Nein'),
    fix: 'Eine Zwischenüberschrift mit dem Begriff (oder einer Variante) formulieren.',
    gain: 'Stärkt das Thema zusätzlich.',
  },
  {
    cat: 'kw', id: 'kwAlt', w: 1, title: 'Suchbegriff in Bild-Texten', when: d => hasKw(d) && d.images > 0,
    status: d => anyHit(d.imgAltTexts.join(' '), d),
    found: d => (kwHitIn(d.imgAltTexts.join(' '), d) > 0 ? 'Ja' : 'Nein'),
    fix: 'Mindestens ein Bild mit dem Begriff im Alt-Text beschreiben.',
    gain: 'Treffer in der Google-Bildersuche.',
  },

  // Social & Lokal
  {
    cat: 'social', id: 'og', w: 3, title: 'Social-Vorschau (Open Graph)',
    status: d => (filled(d.og.title) && filled(d.og.desc) ? 'ok' : 'warn'),
    found: d => (filled(d.og.title) && filled(d.og.desc) ? 'Titel & Beschreibung vorhanden' : 'Unvollständig'),
    fix: 'og:title, og:description und og:url setzen.',
    gain: 'Schöne Vorschau, wenn deine Seite bei WhatsApp, Facebook & Co. geteilt wird.',
    auto: () => true,
    code: d => [
      '<meta property="og:title" content="' + esc(d.title ?? '') + '">',
      '<meta property="og:description" content="' + esc(d.desc ?? '') + '">',
      '<meta property="og:url" content="' + esc(d.url) + '">',
      '<meta property="og:type" content="website">',
    ].join('\n'),
  },
  {
    cat: 'social', id: 'ogImg', w: 3, title: 'Vorschaubild beim Teilen',
    status: d => (filled(d.og.image) ? 'ok' : 'warn'),
    found: d => (filled(d.og.image) ? 'Vorhanden' : 'Fehlt'),
    fix: 'og:image setzen (Bild 1200 × 630 px).',
    gain: 'Geteilte Links fallen mit Bild viel mehr auf.',
    code: () => '<meta property="og:image" content="https://www.deine-seite.de/vorschau.jpg">',
  },
  {
    cat: 'social', id: 'twitter', w: 1, title: 'Twitter/X-Karte',
    status: d => (filled(d.twitter) ? 'ok' : 'warn'),
    found: d => (filled(d.twitter) ? d.twitter! : 'Fehlt'),
    fix: 'twitter:card auf „summary_large_image“ setzen.',
    gain: 'Große Vorschau auf X.',
    code: () => '<meta name="twitter:card" content="summary_large_image">',
  },
  {
    cat: 'social', id: 'tel', w: 2, title: 'Telefon klickbar',
    status: d => (d.tel ? 'ok' : 'warn'),
    found: d => (d.tel ? 'Ja' : 'Kein tel:-Link'),
    fix: 'Telefonnummer als Link einbauen: <a href="tel:+49…">.',
    gain: 'Am Handy ruft man mit einem Tipp an – mehr Anfragen.',
  },
  {
    cat: 'social', id: 'impressum', w: 2, title: 'Impressum & Datenschutz',
    status: d => (d.impressum ? 'ok' : 'warn'),
    found: d => (d.impressum ? (d.datenschutz ? 'Beides verlinkt' : 'Datenschutz fehlt') : 'Impressum nicht gefunden'),
    fix: 'Impressum und Datenschutzerklärung von jeder Seite aus verlinken.',
    gain: 'In Deutschland Pflicht – und ein Vertrauenssignal für Google.',
  },
  {
    cat: 'social', id: 'local', w: 2, title: 'Firmen-Angaben für Google',
    status: d => (isCompany(d) ? 'ok' : 'warn'),
    found: d => (isCompany(d) ? 'Vorhanden' : 'Keine Firmen-Daten (LocalBusiness)'),
    fix: 'Strukturierte Firmen-Daten ergänzen und Google-Unternehmensprofil pflegen.',
    gain: 'Wichtig für „… in meiner Nähe“-Suchen und Google Maps.',
    code: d => schemaSnippet(d),
  },
];

function noindex(d: PageRecord): boolean {
  return blocksIndexing(d.robotsMeta) || blocksIndexing(d.xRobots);
}
function canonicalVerdict(d: PageRecord): { status: Status; found: string } {
  if (!d.canonical) return { status: 'warn', found: 'Fehlt' };
  // file:, mailto: or ftp: have no host to compare; saying "other domain" would mislead.
  if (!/^https?:/i.test(d.canonical)) return { status: 'warn', found: 'Keine Web-Adresse: ' + d.canonical };
  if (host(d.canonical) !== host(d.url)) return { status: 'warn', found: 'Zeigt auf andere Domain: ' + host(d.canonical) };
  return { status: 'ok', found: 'Vorhanden' };
}
function kb(d: PageRecord): number {
  return Math.round(d.size / 1024);
}
function inRange(n: number, lo: number, hi: number): boolean {
  return n >= lo && n <= hi;
}
const h1s = (d: PageRecord) => d.h1.filter(Boolean);
const h2s = (d: PageRecord) => d.h2.filter(Boolean);
function isCompany(d: PageRecord): boolean {
  return d.schema.some(t => COMPANY_TYPES.some(c => t.toLowerCase().includes(c)));
}
/** One decimal, decimal comma, exact halves up (toFixed rounds the exact double value). */
function oneDecimal(x: number): string {
  return x.toFixed(1).replace('.', ',');
}

export function runChecks(d: PageRecord): Check[] {
  const out: Check[] = [];
  for (const r of RULES) {
    if (r.when && !r.when(d)) continue;
    const c: Check = {
      cat: r.cat,
      id: r.id,
      w: typeof r.w === 'function' ? r.w(d) : r.w,
      status: r.status(d),
      title: r.title,
      found: r.found(d),
      fix: typeof r.fix === 'function' ? r.fix(d) : r.fix,
      gain: r.gain,
    };
    if (r.auto) c.auto = r.auto(d);
    if (r.code) c.code = r.code(d);
    out.push(c);
  }
  return out;
}

/** JSON-LD for a local business with placeholders, and the site's own origin as url. */
export function schemaSnippet(d: Pick<PageRecord, 'url'>): string {
  return [
    '<script type="application/ld+json">',
    '{',
    '  "@context": "https://schema.org",',
    '  "@type": "LocalBusiness",',
    '  "name": "Musterfirma",',
    '  "url": "' + originOf(d.url) + '",',
    '  "telephone": "+49 …",',
    '  "address": { "@type": "PostalAddress", "streetAddress": "Musterstraße 1", "postalCode": "12345", "addressLocality": "Musterstadt", "addressCountry": "DE" }',
    '}',
    '</script>',
  ].join('\n');
}

/** A meta description from the page's own words: the first long paragraph, cut near 155 characters. */
export function suggestDesc(d: Pick<PageRecord, 'firstP' | 'text'>): string {
  const src = d.firstP || d.text || '';
  if (!src) return '';
  if (src.length <= 155) return src;
  let cut = src.slice(0, 155);
  const blank = cut.lastIndexOf(' ');
  if (blank > 90) cut = cut.slice(0, blank);
  return cut.replace(/[,;:–-]\s*$/, '') + ' …';
}
