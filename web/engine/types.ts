// The records of one analysis: the facts read from a page and its site, the checks and the result.

export type CatKey = 'tech' | 'content' | 'kw' | 'social' | 'speed';
export type Status = 'ok' | 'warn' | 'bad' | 'info';

/** The facts `extract` reads from the markup alone. */
export interface PageMarkup {
  title: string | null;
  desc: string | null;
  robotsMeta: string;
  viewport: string | null;
  lang: string;
  canonical: string | null;
  og: { title: string | null; desc: string | null; image: string | null; url: string | null };
  twitter: string | null;
  favicon: boolean;
  h1: string[];
  h2: string[];
  schema: string[];
  microdata: number;
  images: number;
  imgNoAlt: string[];
  imgAltTexts: string[];
  mixed: number;
  tel: boolean;
  impressum: boolean;
  datenschutz: boolean;
  links: { internal: number; external: number; generic: number };
  words: number;
  first100: string;
  text: string;
  firstP: string;
}

/** The markup facts plus what the fetch and the site probe revealed. */
export interface PageRecord extends PageMarkup {
  status: number;
  ms: number;
  size: number;
  /** The body was cut at the service's size limit, so `size` is the limit, not the page's size. */
  truncated?: boolean;
  redirects: number;
  https: boolean;
  /** Typed without a scheme, https could not be reached at all and http answered. */
  httpOnly?: boolean;
  xRobots: string;
  robots: { found: boolean; text: string; blockAll: boolean };
  /** `count`: the pages of a sitemap, or the child sitemaps of a sitemap index (`index`). */
  sitemap: { found: boolean; url: string; count: number; index?: boolean };
  url: string;
  kw: string;
}

export interface Check {
  cat: CatKey;
  id: string;
  w: number;
  status: Status;
  title: string;
  found: string;
  fix: string;
  gain: string;
  auto?: boolean;
  code?: string | null;
}

export interface SpeedResult {
  perf: number;
  lcp: number | null;
  fcp: number | null;
  cls: number | null;
  tbt: number | null;
}

export interface Score {
  score: number;
  /** Only categories with at least one scored check have an entry. */
  cats: Record<string, number>;
}

export interface AnalysisResult extends Score {
  url: string;
  at: number;
  kw: string;
  d: PageRecord;
  checks: Check[];
  speed: SpeedResult | null;
}
