// Stand-in for the ECB's daily reference rates (GET /stats/eurofxref/eurofxref-daily.xml):
// the gesmes envelope with Cube elements carrying currency and rate, as the ECB publishes it.

import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';

export const ECB_PATH = '/stats/eurofxref/eurofxref-daily.xml';

export interface Ecb {
  /** The daily file's address. */
  url: string;
  /** Requests so far. */
  hits: number;
  /** US dollars per euro, as the ECB quotes it. */
  usd: number;
  /** false: the reply is no XML at all. */
  xml: boolean;
  close(): Promise<void>;
}

export function dailyXml(usd: number, date = '2026-01-05'): string {
  return `<?xml version="1.0" encoding="UTF-8"?>
<gesmes:Envelope xmlns:gesmes="http://www.gesmes.org/xml/2002-08-01" xmlns="http://www.ecb.int/vocabulary/2002-08-01/eurofxref">
	<gesmes:subject>Reference rates</gesmes:subject>
	<gesmes:Sender>
		<gesmes:name>European Central Bank</gesmes:name>
	</gesmes:Sender>
	<Cube>
		<Cube time='${date}'>
			<Cube currency='USD' rate='${usd}'/>
			<Cube currency='JPY' rate='162.13'/>
			<Cube currency='GBP' rate='0.83450'/>
			<Cube currency='CHF' rate='0.9401'/>
		</Cube>
	</Cube>
</gesmes:Envelope>
`;
}

export async function startEcb(opts: { usd?: number } = {}): Promise<Ecb> {
  const server = createServer((req, res) => {
    if (new URL(req.url ?? '/', 'http://x').pathname !== ECB_PATH) {
      res.writeHead(404, { 'content-type': 'text/html' }).end('<h1>Not Found</h1>');
      return;
    }
    ecb.hits++;
    if (!ecb.xml) {
      res.writeHead(200, { 'content-type': 'text/plain' }).end('Wartungsarbeiten – bitte später erneut versuchen.');
      return;
    }
    res.writeHead(200, { 'content-type': 'text/xml' }).end(dailyXml(ecb.usd));
  });
  await new Promise<void>(r => server.listen(0, '127.0.0.1', r));
  const port = (server.address() as AddressInfo).port;
  const ecb: Ecb = {
    url: `http://127.0.0.1:${port}${ECB_PATH}`,
    hits: 0,
    usd: opts.usd ?? 1.087,
    xml: true,
    close: () => new Promise(r => { server.closeAllConnections(); server.close(() => r()); }),
  };
  return ecb;
}
