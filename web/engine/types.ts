// The records of one analysis: the facts read from a page and its site, the checks and the result.
// Each is declared once, as its shape, and its type is read off it: the history reads stored and
// imported records back through the same shapes, so it keeps every field the app writes. A new
// field is one more row here, wrapped in `opt` when records stored before may lack it.

import { arr, bool, dict, int, nul, num, obj, oneOf, opt, str, type Infer } from './shape';

// Generous bounds: the 20 MB of a stored history entry is the real limit; these keep one field from hiding it.
const URL_MAX = 8192;
const TEXT_MAX = 1_000_000;
const BODY_MAX = 20 * 1024 * 1024;

const url = str(URL_MAX);
const text = str(TEXT_MAX);
const texts = arr(text, 10_000);
/** A moment in milliseconds since the epoch, within what a Date can hold. */
const moment = num(0, 8.64e15);
const percent = int(0, 100);
/** The field shapes the other records share. */
export const FIELD = { url, text, texts, moment, percent };

export const CAT_KEY = oneOf('tech', 'content', 'kw', 'social', 'speed');
export type CatKey = Infer<typeof CAT_KEY>;
export const STATUS = oneOf('ok', 'warn', 'bad', 'info');
export type Status = Infer<typeof STATUS>;

const MARKUP = {
  title: nul(text),
  desc: nul(text),
  robotsMeta: text,
  viewport: nul(text),
  lang: text,
  canonical: nul(url),
  og: obj({ title: nul(text), desc: nul(text), image: nul(url), url: nul(url) }),
  twitter: nul(text),
  favicon: bool,
  h1: texts,
  h2: texts,
  schema: texts,
  microdata: num(0),
  images: num(0),
  imgNoAlt: texts,
  imgAltTexts: texts,
  mixed: num(0),
  tel: bool,
  impressum: bool,
  datenschutz: bool,
  links: obj({ internal: num(0), external: num(0), generic: num(0) }),
  words: num(0),
  first100: text,
  text: str(BODY_MAX),
  firstP: text,
  /**
   * The start of the visible text (at most 200 characters) with blocks and line breaks kept apart
   * by a blank, for proposals that quote the page. Absent in records kept from before.
   */
  lead: opt(text),
};

/** The facts `extract` reads from the markup alone. */
export const PAGE_MARKUP = obj(MARKUP);
export type PageMarkup = Infer<typeof PAGE_MARKUP>;

/** The markup facts plus what the fetch and the site probe revealed. */
export const PAGE_RECORD = obj({
  ...MARKUP,
  status: int(0, 999),
  ms: num(0),
  size: num(0),
  /** The body was cut at the service's size limit, so `size` is the limit, not the page's size. */
  truncated: opt(bool),
  redirects: num(0),
  https: bool,
  /** Typed without a scheme, https could not be reached at all and http answered. */
  httpOnly: opt(bool),
  xRobots: text,
  robots: obj({ found: bool, text, blockAll: bool }),
  /** `count`: the pages of a sitemap, or the child sitemaps of a sitemap index (`index`). */
  sitemap: obj({ found: bool, url, count: num(0), index: opt(bool) }),
  url,
  kw: text,
});
export type PageRecord = Infer<typeof PAGE_RECORD>;

export const CHECK = obj({
  cat: CAT_KEY,
  id: str(200),
  w: num(0, 1000),
  status: STATUS,
  title: text,
  found: text,
  fix: text,
  gain: text,
  auto: opt(bool),
  code: opt(nul(text)),
});
export type Check = Infer<typeof CHECK>;

export const SPEED_RESULT = obj({ perf: num(0, 100), lcp: nul(num(0)), fcp: nul(num(0)), cls: nul(num(0)), tbt: nul(num(0)) });
export type SpeedResult = Infer<typeof SPEED_RESULT>;

const SCORE_FIELDS = {
  score: percent,
  /** Only categories with at least one scored check have an entry. */
  cats: dict(percent, 10),
};
export const SCORE = obj(SCORE_FIELDS);
export type Score = Infer<typeof SCORE>;

export const ANALYSIS_RESULT = obj({
  ...SCORE_FIELDS,
  url,
  at: moment,
  kw: text,
  d: PAGE_RECORD,
  checks: arr(CHECK, 500),
  speed: nul(SPEED_RESULT),
});
export type AnalysisResult = Infer<typeof ANALYSIS_RESULT>;

/** A result scored anew (another term, a speed test) is the same analysis: the same page read at the same moment. */
export const sameAnalysis = (a: AnalysisResult | null | undefined, b: AnalysisResult | null | undefined): boolean =>
  !!a && !!b && a.url === b.url && a.at === b.at;
