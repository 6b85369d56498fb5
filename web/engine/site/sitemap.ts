// Reads the addresses out of a sitemap or a sitemap index (XML text). Bounded: a sitemap of
// 50 000 entries is read up to `max` addresses, and the rest is only counted as "more".

export type SitemapKind = 'urlset' | 'index' | 'html' | 'none';

export interface SitemapDoc {
  kind: SitemapKind;
  /** Page addresses (urlset) or child sitemap addresses (index), as written, entities decoded. */
  locs: string[];
  /** True when the file listed more than `max` addresses. */
  more: boolean;
}

const ENTITIES: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };

function decodeXml(s: string): string {
  return s.replace(/&(#x[0-9a-f]+|#\d+|amp|lt|gt|quot|apos);/gi, (m, e: string) => {
    const k = e.toLowerCase();
    if (k in ENTITIES) return ENTITIES[k];
    const code = k.startsWith('#x') ? parseInt(k.slice(2), 16) : parseInt(k.slice(1), 10);
    return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : m;
  });
}

// Plain <loc> only: an image or video extension's <image:loc> names no page.
const LOC = /<loc>\s*(?:<!\[CDATA\[([\s\S]*?)\]\]>|([^<]*))\s*<\/loc>/gi;

export function parseSitemap(body: unknown, max = 50_000): SitemapDoc {
  const text = typeof body === 'string' ? body : '';
  const head = text.slice(0, 4096);
  let kind: SitemapKind;
  if (/<sitemapindex[\s>]/i.test(text)) kind = 'index';
  else if (/<urlset[\s>]/i.test(text)) kind = 'urlset';
  else return { kind: /<html[\s>]|<!doctype html/i.test(head) ? 'html' : 'none', locs: [], more: false };
  const locs: string[] = [];
  let more = false;
  LOC.lastIndex = 0;
  for (let m = LOC.exec(text); m; m = LOC.exec(text)) {
    const loc = decodeXml((m[1] ?? m[2] ?? '').trim());
    if (!loc) continue;
    if (locs.length >= max) {
      more = true;
      break;
    }
    locs.push(loc);
  }
  return { kind, locs, more };
}
