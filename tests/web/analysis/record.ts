// A page record on which every check passes; tests change the one field they are about.
import type { PageRecord } from '../../../web/engine/types';

export function goodRecord(over: Partial<PageRecord> = {}): PageRecord {
  const url = 'https://www.fotograf-bielefeld.de/';
  return {
    title: 'Hochzeitsfotograf Bielefeld – Anna Beispiel Fotografie',
    desc: 'Fotograf Bielefeld für Hochzeiten: natürliche Reportagen, ehrliche Bilder und ein Festpreis. Jetzt Termin anfragen!',
    robotsMeta: 'index, follow',
    viewport: 'width=device-width, initial-scale=1',
    lang: 'de',
    canonical: url,
    og: { title: 'Anna Beispiel', desc: 'Hochzeitsreportagen', image: 'https://www.fotograf-bielefeld.de/og.jpg', url },
    twitter: 'summary_large_image',
    favicon: true,
    h1: ['Fotograf Bielefeld für eure Hochzeit'],
    h2: ['Fotograf Bielefeld: Preise', 'Ablauf'],
    schema: ['LocalBusiness'],
    microdata: 0,
    images: 5,
    imgNoAlt: [],
    imgAltTexts: ['Brautpaar beim Fotograf in Bielefeld'],
    mixed: 0,
    tel: true,
    impressum: true,
    datenschutz: true,
    links: { internal: 8, external: 2, generic: 0 },
    words: 800,
    first100: 'Ich bin euer Fotograf Bielefeld und begleite euch',
    text: 'Ich bin euer Fotograf Bielefeld und begleite euch. Fotograf Bielefeld ist mein Beruf.',
    firstP: '',
    status: 200,
    ms: 300,
    size: 40_000,
    redirects: 0,
    https: true,
    xRobots: '',
    robots: { found: true, text: 'User-agent: *\nAllow: /', blockAll: false },
    sitemap: { found: true, url: url + 'sitemap.xml', count: 12 },
    url,
    kw: 'Fotograf Bielefeld',
    ...over,
  };
}
