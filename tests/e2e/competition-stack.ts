// Everything the competition tab needs, all on loopback: the own fixture site on 127.0.0.1,
// six competitor sites each on a loopback address of its own (so their hosts differ), one of
// them slow, one unreachable and one answering plain text, the Serper and ECB stand-ins and
// the companion service pointed at both.

import { createServer } from 'node:net';
import type { AddressInfo } from 'node:net';
import { fileURLToPath } from 'node:url';
import { SITE_DIR } from './analysis-stack';
import { startWebsite, type Website } from '../standins/website';
import { startSerper, type OrganicResult, type Serper } from '../standins/serper';
import { startEcb, type Ecb } from '../standins/ecb';

export const RIVALS_DIR = fileURLToPath(new URL('../fixtures/rivals/', import.meta.url));
/** Every answer of the slow competitor (page, robots.txt, sitemap) waits this long. */
export const SLOW_MS = 2000;

export interface CompetitionSites {
  own: Website;
  sommer: Website;
  brandt: Website;
  krueger: Website;
  /** Nobody listens here. */
  gone: string;
  text: Website;
  vogt: Website;
  serper: Serper;
  ecb: Ecb;
  close(): Promise<void>;
}

/** An origin on `host` whose port was free a moment ago and is closed now. */
async function closedOrigin(host: string): Promise<string> {
  const srv = createServer();
  await new Promise<void>(r => srv.listen(0, host, r));
  const port = (srv.address() as AddressInfo).port;
  await new Promise<void>(r => srv.close(() => r()));
  return `http://${host}:${port}`;
}

/** The organic results: portals, a second page of a site, the own site at 4 and six competitors. */
export function organicFor(s: Omit<CompetitionSites, 'serper' | 'ecb' | 'close'>): OrganicResult[] {
  return [
    { title: 'Tischler – Wikipedia', link: 'https://de.wikipedia.org/wiki/Tischler', snippet: 'Der Tischler …', position: 1 },
    { title: 'Tischler Bielefeld – Meisterbetrieb Sommer', link: s.sommer.origin + '/', snippet: 'Küchen, Treppen …', position: 2 },
    { title: 'Sommer: Kontakt', link: s.sommer.origin + '/kontakt.html', snippet: '…', position: 3 },
    { title: 'Tischlerei Holzmann – Möbel nach Maß in Bielefeld', link: s.own.origin + '/', snippet: '…', position: 4 },
    { title: '<img src=x onerror="window.__xss=1">Schreinerei Brandt', link: s.brandt.origin + '/', snippet: '…', position: 5 },
    { title: 'Kaputt', link: 'keine adresse', position: 6 },
    { title: 'Holzwerkstatt Krüger', link: s.krueger.origin + '/', snippet: '…', position: '7' },
    { title: 'Tischler in Bielefeld | Gelbe Seiten', link: 'https://www.gelbeseiten.de/tischler/bielefeld', position: 8 },
    { title: 'Werkstatt Heinz', link: s.gone + '/', position: 9 },
    { title: 'Preisliste', link: s.text.origin + '/preise.txt', position: 10 },
    { title: 'Einrichtung Vogt', link: s.vogt.origin + '/', position: 11 },
  ];
}

export async function startCompetitionSites(): Promise<CompetitionSites> {
  const dir = (name: string) => RIVALS_DIR + name + '/';
  const sites = {
    own: await startWebsite(SITE_DIR),
    sommer: await startWebsite(dir('meister-sommer'), { host: '127.0.0.2' }),
    brandt: await startWebsite(dir('schreinerei-brandt'), { host: '127.0.0.3' }),
    krueger: await startWebsite(dir('holzwerkstatt-krueger'), { host: '127.0.0.4', latency: SLOW_MS }),
    gone: await closedOrigin('127.0.0.5'),
    text: await startWebsite(dir('nur-text'), { host: '127.0.0.6' }),
    vogt: await startWebsite(dir('einrichtung-vogt'), { host: '127.0.0.7' }),
  };
  const serper = await startSerper({ key: 'serper-test-key', organic: organicFor(sites) });
  const ecb = await startEcb();
  return {
    ...sites,
    serper,
    ecb,
    async close() {
      await serper.close();
      await ecb.close();
      for (const w of [sites.own, sites.sommer, sites.brandt, sites.krueger, sites.text, sites.vogt]) await w.close();
    },
  };
}
