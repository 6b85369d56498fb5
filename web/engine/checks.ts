// The check catalogue: one entry per rule, in catalogue order, with its German texts beside it.
// runChecks is a pure function of the page record, so it is rerun whenever the search term changes.

import { esc, measureDe, nf, percentDe, plural } from '../frame/format';
import { host, tryUrl } from '../frame/url';
import { fixable, robotsFixable } from './autofix/detect';
import { scoreOf } from './score';
import { COMPANY_SCHEMA_TYPES } from './company-types';
import { blocksIndexing, kwHit, kwNorm, words } from './text';
import type { AnalysisResult, CatKey, Check, PageRecord, SpeedResult, Status } from './types';

export const CATS: { key: CatKey; label: string }[] = [
  { key: 'tech', label: 'Technik' },
  { key: 'content', label: 'Inhalt' },
  { key: 'kw', label: 'Suchbegriff' },
  { key: 'social', label: 'Social & Lokal' },
  { key: 'speed', label: 'Tempo' },
];

/** What a rule with several cases decides in one go; without `fix` the rule's own fix applies. */
type Verdict = { status: Status; found: string; fix?: string };

type RuleBase<T> = {
  cat: CatKey;
  id: string;
  w: number | ((d: T) => number);
  title: string;
  /** Absent: the rule applies to every page. */
  when?: (d: T) => boolean;
  gain: string;
  auto?: (d: T) => boolean;
  code?: (d: T) => string | null;
};

/**
 * One rule over the facts `T` (the page record, or the speed test's figures): a single condition
 * as status, found and fix, or, where there are several cases, one `judge` that decides them once.
 */
type Rule<T = PageRecord> = RuleBase<T> & (
  | { status: (d: T) => Status; found: (d: T) => string; fix: string | ((d: T) => string) }
  | { judge: (d: T) => Verdict; fix?: string | ((d: T) => string) }
);

const HIT = ['Nein', 'Nur einzelne Wörter', 'Ja'];
// A page cut at the service's limit has no known size, only that it is larger.
export const TRUNCATED_SIZE = 'über 8 MB (abgeschnitten)';
const FOLLOW: Status[] = ['bad', 'warn', 'ok'];

const filled = (s: string | null | undefined): boolean => typeof s === 'string' && s !== '';
const originOf = (url: string): string => tryUrl(url)?.origin ?? '';
const kwHitIn = (text: string | null | undefined, d: PageRecord) => kwHit(text, d.kw);
type TextOf = (d: PageRecord) => string | null | undefined;
/** The search term in one place, rated by how much of it is there: whole, word by word, not at all. */
const termIn = (text: TextOf) => (d: PageRecord): Verdict => {
  const hit = kwHitIn(text(d), d);
  return { status: FOLLOW[hit], found: HIT[hit] };
};
/** The search term in one place where any trace of it counts. */
const termAnywhere = (text: TextOf) => (d: PageRecord): Verdict =>
  (kwHitIn(text(d), d) > 0 ? { status: 'ok', found: 'Ja' } : { status: 'warn', found: 'Nein' });
const hasKw = (d: PageRecord) => filled(d.kw);
const quoted = (term: string, rest: string) => '„' + term + '“' + rest;

/** Path and host of the final address as plain words, for the search term in the address. */
function urlWords(url: string): string {
  const u = tryUrl(url);
  let text = '';
  try {
    if (u) text = decodeURIComponent(u.pathname + ' ' + u.hostname);
  } catch {
    /* a broken %-sequence gives no words */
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
// A Bakery or a Dentist is a LocalBusiness too: every subtype counts, by its name without prefix.
const COMPANY_SUBTYPES = new Set(COMPANY_SCHEMA_TYPES.map(t => t.toLowerCase()));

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
    found: d => (d.https ? 'HTTPS aktiv' : d.httpOnly ? 'Nur über http erreichbar' : 'Nur HTTP – unsicher'),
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
    // Auto-Fix writes robots.txt (creates it, adds the Sitemap line) but never lifts a block.
    auto: d => !d.robots.blockAll && robotsFixable(d.robots.found ? d.robots.text : undefined),
    code: d => (d.robots.found ? null : ['User-agent: *', 'Allow: /', '', 'Sitemap: ' + originOf(d.url) + '/sitemap.xml'].join('\n')),
  },
  {
    cat: 'tech', id: 'sitemap', w: 4, title: 'Sitemap',
    status: d => (d.sitemap.found ? 'ok' : 'warn'),
    found: d => (!d.sitemap.found ? 'Keine Sitemap gefunden'
      : d.sitemap.index ? `Sitemap-Index mit ${d.sitemap.count} ${plural(d.sitemap.count, 'Sitemap', 'Sitemaps')}`
      : d.sitemap.count + ' ' + plural(d.sitemap.count, 'Seite', 'Seiten') + ' eingetragen'),
    fix: 'sitemap.xml anlegen (Inhaltsverzeichnis für Google) und in der Google Search Console einreichen.',
    gain: 'Google findet alle Unterseiten schneller.',
    // Auto-Fix creates a missing sitemap and never changes a sitemap index.
    auto: d => !d.sitemap.found,
  },
  {
    cat: 'tech', id: 'viewport', w: 6, title: 'Handy-tauglich (Viewport)',
    status: d => (filled(d.viewport) ? 'ok' : 'bad'),
    found: d => (filled(d.viewport) ? 'Vorhanden' : 'Fehlt'),
    fix: 'Viewport-Angabe in den Kopf der Seite einfügen.',
    gain: 'Google bewertet zuerst die Handy-Version – ohne das wirkt die Seite am Handy winzig.',
    auto: d => fixable('viewport', { d }),
    code: () => '<meta name="viewport" content="width=device-width, initial-scale=1">',
  },
  {
    cat: 'tech', id: 'lang', w: 3, title: 'Sprache angegeben',
    status: d => (filled(d.lang) ? 'ok' : 'warn'),
    found: d => (filled(d.lang) ? 'lang="' + d.lang + '"' : 'Keine Sprache angegeben'),
    fix: 'Im <html>-Tag die Sprache angeben: lang="de".',
    gain: 'Google ordnet die Seite der richtigen Sprache und dem richtigen Land zu.',
    auto: d => fixable('lang', { d }),
    code: () => '<html lang="de">',
  },
  {
    cat: 'tech', id: 'canonical', w: 3, title: 'Haupt-Adresse (Canonical)',
    judge: canonicalVerdict,
    fix: 'Canonical-Link setzen, der auf die eigene Adresse zeigt.',
    gain: 'Verhindert, dass Google doppelte Inhalte erkennt und dich abwertet.',
    auto: d => fixable('canonical', { d }),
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
    found: d => (d.truncated ? TRUNCATED_SIZE : nf(kb(d)) + ' KB HTML'),
    fix: 'Eingebettete Bilder/Schriften auslagern, unnötigen Code entfernen.',
    gain: 'Kleinere Seiten laden schneller, besonders am Handy.',
  },
  {
    cat: 'tech', id: 'redirects', w: 2, title: 'Weiterleitungen',
    status: d => (d.redirects <= 1 ? 'ok' : 'warn'),
    found: d => (d.redirects ? d.redirects + ' ' + plural(d.redirects, 'Weiterleitung', 'Weiterleitungen') : 'Keine'),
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
    found: d => (d.mixed > 0 ? d.mixed + ' ' + plural(d.mixed, 'Datei', 'Dateien') + ' über http://' : 'Keine'),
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
    judge: d => lengthVerdict(d.title, 30, 65, t => '„' + t + '“ (' + t.length + ' Zeichen)', {
      missing: 'Titel anlegen: Hauptleistung + Ort + Marke, 30–65 Zeichen.',
      short: 'Titel ist zu kurz – Leistung und Ort ergänzen (30–65 Zeichen).',
      long: 'Titel ist zu lang – Google schneidet ihn ab. Auf 65 Zeichen kürzen.',
    }),
    gain: 'Der Titel ist der wichtigste Text für Google und die blaue Überschrift im Ergebnis.',
    auto: d => fixable('title', { d }),
  },
  {
    cat: 'content', id: 'desc', w: 6, title: 'Meta-Beschreibung',
    judge: d => lengthVerdict(d.desc, 70, 160, t => t.length + ' Zeichen', {
      missing: 'Beschreibung anlegen: 1–2 Sätze mit Nutzen und Aufforderung (70–160 Zeichen).',
      short: 'Etwas ausführlicher schreiben (70–160 Zeichen).',
      long: 'Auf 160 Zeichen kürzen, sonst wird sie abgeschnitten.',
    }),
    gain: 'Der graue Text unter dem Titel in Google – entscheidet, ob Leute klicken.',
    auto: d => fixable('desc', { d }),
    code: d => (filled(d.desc) ? null : '<meta name="description" content="' + esc(suggestDesc(d)) + '">'),
  },
  {
    cat: 'content', id: 'h1', w: 6, title: 'Hauptüberschrift (H1)',
    judge: d => {
      const h1 = h1s(d);
      if (h1.length === 0) return { status: 'bad', found: 'Keine H1', fix: 'Genau eine Hauptüberschrift (H1) mit deiner Kernleistung setzen.' };
      return {
        status: h1.length === 1 ? 'ok' : 'warn',
        found: h1.length + '× – „' + h1[0].slice(0, 70) + '“',
        fix: 'Nur eine H1 pro Seite verwenden, die anderen zu H2 machen.',
      };
    },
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
    found: d => nf(d.words) + ' ' + plural(d.words, 'Wort', 'Wörter'),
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
      : d.imgNoAlt.length > 0 ? d.imgNoAlt.length + ' von ' + d.images + ' ' + plural(d.images, 'Bild', 'Bildern') + ' ohne Alt-Text'
      : d.images === 1 ? '1 Bild beschrieben' : 'Alle ' + d.images + ' Bilder beschrieben'),
    fix: 'Jedem Bild einen kurzen beschreibenden Alt-Text geben (z. B. „Hochzeitsfotograf in Bielefeld beim Shooting“).',
    // Shown after the label „Bringt“: the text must not start with that word again.
    gain: 'Treffer in der Google-Bildersuche und hilft blinden Besuchern.',
    auto: d => fixable('alts', { d }),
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
    judge: termIn(d => d.title),
    fix: d => quoted(d.kw, ' möglichst weit vorne in den Seitentitel schreiben.'),
    gain: 'Der stärkste Einzelfaktor auf der Seite selbst.',
    auto: () => false,
  },
  {
    cat: 'kw', id: 'kwH1', w: 6, title: 'Suchbegriff in der H1', when: hasKw,
    judge: termIn(d => d.h1.join(' ')),
    fix: d => quoted(d.kw, ' in die Hauptüberschrift einbauen.'),
    gain: 'Bestätigt Google das Hauptthema der Seite.',
  },
  {
    cat: 'kw', id: 'kwDesc', w: 4, title: 'Suchbegriff in der Beschreibung', when: hasKw,
    judge: termIn(d => d.desc),
    fix: d => quoted(d.kw, ' in die Meta-Beschreibung schreiben.'),
    gain: 'Google hebt den Begriff fett hervor – mehr Klicks.',
  },
  {
    cat: 'kw', id: 'kwUrl', w: 2, title: 'Suchbegriff in der Adresse', when: hasKw,
    judge: termAnywhere(d => urlWords(d.url)),
    fix: 'Für Unterseiten sprechende Adressen nutzen, z. B. /fotograf-bielefeld.',
    gain: 'Kleiner Pluspunkt und klarer für Besucher.',
  },
  {
    cat: 'kw', id: 'kwFirst', w: 4, title: 'Suchbegriff im ersten Absatz', when: hasKw,
    judge: termIn(d => d.first100),
    fix: d => quoted(d.kw, ' in den ersten 100 Wörtern erwähnen.'),
    gain: 'Google gewichtet den Anfang einer Seite stärker.',
  },
  {
    cat: 'kw', id: 'kwDens', w: 3, title: 'Häufigkeit im Text', when: hasKw,
    judge: d => {
      const n = occurrences(d);
      const share = density(d);
      const found = n + '× (' + percentDe(share) + ' %)';
      if (n === 0) return { status: 'bad', found, fix: quoted(d.kw, ' kommt im Text gar nicht vor – natürlich einbauen.') };
      if (share > 3.5) return { status: 'warn', found, fix: 'Zu oft – wirkt für Google wie Spam. Mit ähnlichen Begriffen abwechseln.' };
      return { status: n >= 2 ? 'ok' : 'warn', found, fix: 'Begriff 2–5× natürlich im Text verwenden.' };
    },
    gain: 'Zeigt Google, dass die Seite wirklich zum Thema passt.',
  },
  {
    cat: 'kw', id: 'kwH2', w: 2, title: 'Suchbegriff in einer H2', when: hasKw,
    judge: termAnywhere(d => d.h2.join(' ')),
    fix: 'Eine Zwischenüberschrift mit dem Begriff (oder einer Variante) formulieren.',
    gain: 'Stärkt das Thema zusätzlich.',
  },
  {
    cat: 'kw', id: 'kwAlt', w: 1, title: 'Suchbegriff in Bild-Texten', when: d => hasKw(d) && d.images > 0,
    judge: termAnywhere(d => d.imgAltTexts.join(' ')),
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
    auto: d => fixable('og', { d }),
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

// Tempo – from the speed test, not from the page; rated on the unrounded values.
const band = (ok: boolean, warn: boolean): Status => (ok ? 'ok' : warn ? 'warn' : 'bad');

const SPEED_RULES: Rule<SpeedResult>[] = [
  {
    cat: 'speed', id: 'perf', w: 8, title: 'Tempo-Punktzahl (Handy)',
    status: s => band(s.perf >= 90, s.perf >= 50),
    found: s => `${s.perf} von 100`,
    fix: 'Bilder verkleinern (WebP), Videos nicht automatisch laden, unnötige Skripte entfernen.',
    gain: 'Google nutzt das Tempo direkt für das Ranking (Core Web Vitals).',
  },
  {
    cat: 'speed', id: 'lcp', w: 4, title: 'Hauptinhalt sichtbar nach', when: s => s.lcp !== null,
    status: s => band(s.lcp! <= 2.5, s.lcp! <= 4),
    found: s => `${measureDe(s.lcp!, 1)} s`,
    fix: 'Das größte Bild oben (Hero) verkleinern und zuerst laden.',
    gain: 'Unter 2,5 Sekunden gilt bei Google als gut.',
  },
  {
    cat: 'speed', id: 'cls', w: 3, title: 'Springt das Layout?', when: s => s.cls !== null,
    status: s => band(s.cls! <= 0.1, s.cls! <= 0.25),
    found: s => measureDe(s.cls!, 2),
    fix: 'Bildern und Videos feste Größen (width/height) geben.',
    gain: 'Nichts verrutscht beim Laden – angenehmer für Besucher.',
  },
  {
    cat: 'speed', id: 'tbt', w: 3, title: 'Reagiert sofort?', when: s => s.tbt !== null,
    status: s => band(s.tbt! <= 200, s.tbt! <= 600),
    found: s => `${nf(Math.round(s.tbt!))} ms blockiert`,
    fix: 'Weniger JavaScript, Tracking und Widgets laden.',
    gain: 'Die Seite reagiert schneller auf Tippen und Klicken.',
  },
];

function noindex(d: PageRecord): boolean {
  return blocksIndexing(d.robotsMeta) || blocksIndexing(d.xRobots);
}
function canonicalVerdict(d: PageRecord): Verdict {
  if (!d.canonical) return { status: 'warn', found: 'Fehlt' };
  // file:, mailto: or ftp: have no host to compare; saying "other domain" would mislead.
  if (!/^https?:/i.test(d.canonical)) return { status: 'warn', found: 'Keine Web-Adresse: ' + d.canonical };
  if (host(d.canonical) !== host(d.url)) return { status: 'warn', found: 'Zeigt auf andere Domain: ' + host(d.canonical) };
  return { status: 'ok', found: 'Vorhanden' };
}
function kb(d: PageRecord): number {
  return Math.round(d.size / 1024);
}
/**
 * A text that should have a length between `lo` and `hi`: missing is bad, outside the band a warning
 * with the advice for the side it misses. In the band the record keeps the advice of the long side.
 */
function lengthVerdict(
  text: string | null,
  lo: number,
  hi: number,
  found: (t: string) => string,
  fix: { missing: string; short: string; long: string },
): Verdict {
  if (!filled(text)) return { status: 'bad', found: 'Fehlt', fix: fix.missing };
  const n = text!.length;
  return { status: n >= lo && n <= hi ? 'ok' : 'warn', found: found(text!), fix: n < lo ? fix.short : fix.long };
}
const h1s = (d: PageRecord) => d.h1.filter(Boolean);
const h2s = (d: PageRecord) => d.h2.filter(Boolean);
function isCompany(d: PageRecord): boolean {
  return d.schema.some(t => {
    const type = t.toLowerCase();
    // "https://schema.org/Bakery" and "schema:Bakery" name the same type as "Bakery".
    return COMPANY_TYPES.some(c => type.includes(c)) || COMPANY_SUBTYPES.has(type.trim().replace(/^.*[/:#]/, ''));
  });
}

function applyRules<T>(rules: Rule<T>[], d: T): Check[] {
  const out: Check[] = [];
  for (const r of rules) {
    if (r.when && !r.when(d)) continue;
    const v: Verdict = 'judge' in r ? r.judge(d) : { status: r.status(d), found: r.found(d) };
    const fix = v.fix ?? (typeof r.fix === 'function' ? r.fix(d) : r.fix ?? '');
    const c: Check = {
      cat: r.cat,
      id: r.id,
      w: typeof r.w === 'function' ? r.w(d) : r.w,
      status: v.status,
      title: r.title,
      found: v.found,
      fix,
      gain: r.gain,
    };
    if (r.auto) c.auto = r.auto(d);
    if (r.code) c.code = r.code(d);
    out.push(c);
  }
  return out;
}

export function runChecks(d: PageRecord): Check[] {
  return applyRules(RULES, d);
}

/** Replaces the speed checks of a result by those of its `speed` and scores it again. */
export function addSpeedChecks(res: AnalysisResult): void {
  res.checks = res.checks.filter(c => c.cat !== 'speed');
  if (res.speed) res.checks.push(...applyRules(SPEED_RULES, res.speed));
  const sc = scoreOf(res.checks);
  res.score = sc.score;
  res.cats = sc.cats;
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

/**
 * A meta description from the page's own words: the first long paragraph, else the start of the
 * visible text with its blocks kept apart; cut near 155 characters.
 */
export function suggestDesc(d: Pick<PageRecord, 'firstP' | 'text' | 'lead'>): string {
  const src = d.firstP || (d.lead ?? d.text) || '';
  if (!src) return '';
  if (src.length <= 155) return src;
  let cut = src.slice(0, 155);
  const blank = cut.lastIndexOf(' ');
  if (blank > 90) cut = cut.slice(0, blank);
  return cut.replace(/[,;:–-]\s*$/, '') + ' …';
}
