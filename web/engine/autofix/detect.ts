// When Auto-Fix repairs a page: one detector per kind of fix, with its thresholds. The plan
// proposes a fix exactly when its detector says so, and a check carries the Auto-Fix tag for the
// same reason, so the tag never promises a fix the plan does not make.

import { robotsSitemap } from '../robots';
import { kwNorm } from '../text';
import type { PageMarkup } from '../types';

export type PageFixKind = 'title' | 'desc' | 'lang' | 'viewport' | 'canonical' | 'og' | 'alts';

/** A page as the detectors see it; without its HTML text (a check judges the record alone) the markup facts decide. */
export interface FixTarget {
  d: PageMarkup;
  html?: string;
}

/** A title shorter than this gets a proposal from the page's heading; one longer than TITLE_LONG a shortened one. */
export const TITLE_SHORT = 25;
export const TITLE_LONG = 70;

// Tag names end at whitespace, "/" or ">", so <meta-data> and <link-preview> are other elements.
const OG_TYPE = /<meta(?=[\s/>])[^>]*property\s*=\s*["']?og:type/i;
// rel is a list of words separated by whitespace; "canonical-ish" is another word.
const CANONICAL_LINK =
  /<link(?=[\s/>])[^>]*\brel\s*=\s*(?:"(?:[^"]*\s)?canonical(?:\s[^"]*)?"|'(?:[^']*\s)?canonical(?:\s[^']*)?'|canonical(?=[\s/>]))/i;

/** The Open Graph keys a page lacks, in the order they are added. */
export function missingOg(p: FixTarget): string[] {
  const og: string[] = [];
  if (!p.d.og.title) og.push('og:title');
  if (!p.d.og.desc) og.push('og:description');
  if (!p.d.og.url) og.push('og:url');
  if (p.html !== undefined && !OG_TYPE.test(p.html)) og.push('og:type');
  return og;
}

/** The distinct image sources without alt text, in first-occurrence order. */
export function altSources(d: PageMarkup): string[] {
  return [...new Set(d.imgNoAlt.filter(Boolean))];
}

/** The short title the heading would improve: the heading is not in it already. */
function shortTitle(d: PageMarkup): boolean {
  const title = d.title ?? '';
  const h1 = d.h1[0] ?? '';
  return title.length < TITLE_SHORT && !!h1 && !kwNorm(title).includes(kwNorm(h1));
}

export const DETECT: Record<PageFixKind, (p: FixTarget) => boolean> = {
  title: ({ d }) => !d.title || shortTitle(d) || d.title.length > TITLE_LONG,
  desc: ({ d }) => !d.desc,
  lang: ({ d }) => !d.lang,
  viewport: ({ d }) => !d.viewport,
  // A canonical link that cannot be resolved still exists: a second one would contradict it.
  canonical: ({ d, html }) => d.canonical === null && !(html !== undefined && CANONICAL_LINK.test(html)),
  og: p => missingOg(p).length > 0,
  alts: ({ d }) => altSources(d).length > 0,
};

/** Whether the plan would change this page for the kind of fix. */
export function fixable(kind: PageFixKind, p: FixTarget): boolean {
  return DETECT[kind](p);
}

/** Whether the plan would write robots.txt: create it, or add the Sitemap line it lacks. It never lifts a block. */
export function robotsFixable(robotsTxt: string | undefined): boolean {
  return !robotsTxt || robotsSitemap(robotsTxt) === null;
}
