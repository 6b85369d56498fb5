// Constructed records for the view tests: the page's own markup and results built check by check.

import { scoreOf } from '../../../web/engine/score';
import type { AnalysisResult, CatKey, Check, PageRecord, Status } from '../../../web/engine/types';

export { loadPage } from '../frame/page';

export function chk(cat: CatKey, id: string, status: Status, over: Partial<Check> = {}): Check {
  return { cat, id, w: 3, status, title: `Titel ${id}`, found: `Befund ${id}`, fix: `Tu ${id}`, gain: `Bringt ${id}`, ...over };
}

export function record(over: Partial<PageRecord> = {}): PageRecord {
  return {
    title: 'Tischlerei Holzmann – Möbel nach Maß in Bielefeld', desc: 'Möbel und Küchen vom Meister.',
    robotsMeta: '', viewport: 'width=device-width', lang: 'de', canonical: null,
    og: { title: null, desc: null, image: null, url: null }, twitter: null, favicon: false,
    h1: ['Tischler Bielefeld'], h2: [], schema: [], microdata: 0, images: 0, imgNoAlt: [], imgAltTexts: [],
    mixed: 0, tel: false, impressum: true, datenschutz: true, links: { internal: 3, external: 0, generic: 0 },
    words: 100, first100: '', text: '', firstP: '',
    status: 200, ms: 12, size: 2000, redirects: 0, https: true, xRobots: '',
    robots: { found: true, text: '', blockAll: false }, sitemap: { found: true, url: '', count: 3 },
    url: 'https://www.holzmann-tischlerei.de/', kw: '',
    ...over,
  };
}

export function result(checks: Check[], over: Partial<AnalysisResult> = {}): AnalysisResult {
  const url = over.url ?? 'https://www.holzmann-tischlerei.de/';
  return {
    url, at: new Date(2026, 0, 5, 9, 7).getTime(), kw: '', d: record({ url }), checks, speed: null,
    ...scoreOf(checks),
    ...over,
  };
}
