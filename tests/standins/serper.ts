// Stand-in for the Serper search API (POST /search, key in X-API-KEY, JSON body with q, gl, hl,
// num), with replies shaped like the real ones. Counts requests, so a test can show that a
// declined search sent nothing.

import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';

export interface OrganicResult {
  title: unknown;
  link: unknown;
  snippet?: string;
  position?: unknown;
}

/** What the next replies look like. */
export type SerperMode = 'ok' | 'no-organic' | 'unauthorized' | 'not-json' | 'wrong-types';

export interface SerperCall {
  key: string | undefined;
  contentType: string | undefined;
  /** The body as sent. */
  body: string;
}

export interface Serper {
  /** The search endpoint, http://127.0.0.1:port/search */
  url: string;
  calls: SerperCall[];
  mode: SerperMode;
  /** The organic results of an "ok" reply. */
  organic: OrganicResult[];
  /** The key the stand-in accepts; any other gets a 401. */
  key: string;
  close(): Promise<void>;
}

function reply(s: Serper, q: Record<string, unknown>): { status: number; type: string; body: string } {
  const searchParameters = { q: q.q, gl: q.gl, hl: q.hl, num: q.num, type: 'search', engine: 'google' };
  const json = (status: number, v: unknown) => ({ status, type: 'application/json; charset=utf-8', body: JSON.stringify(v) });
  switch (s.mode) {
    case 'ok':
      return json(200, {
        searchParameters,
        organic: s.organic,
        relatedSearches: [{ query: String(q.q) + ' preise' }],
        credits: 2,
      });
    case 'no-organic':
      return json(200, { searchParameters, relatedSearches: [], credits: 2 });
    case 'unauthorized':
      return json(401, { message: 'Unauthorized.', statusCode: 401 });
    case 'not-json':
      return { status: 200, type: 'text/html; charset=utf-8', body: '<html><body>Service Unavailable</body></html>' };
    case 'wrong-types':
      return json(200, { searchParameters, organic: { 0: { title: 'kein Array', link: 'https://x.de/' } }, credits: 2 });
  }
}

export async function startSerper(opts: { key?: string; organic?: OrganicResult[] } = {}): Promise<Serper> {
  const calls: SerperCall[] = [];
  const handle = async (req: IncomingMessage, res: ServerResponse) => {
    let body = '';
    for await (const chunk of req) body += chunk;
    if (req.method !== 'POST' || new URL(req.url ?? '/', 'http://x').pathname !== '/search') {
      res.writeHead(404, { 'content-type': 'application/json' }).end(JSON.stringify({ message: 'Not found', statusCode: 404 }));
      return;
    }
    const key = req.headers['x-api-key'];
    calls.push({ key: typeof key === 'string' ? key : undefined, contentType: req.headers['content-type'], body });
    if (key !== serper.key) {
      res.writeHead(401, { 'content-type': 'application/json' }).end(JSON.stringify({ message: 'Unauthorized.', statusCode: 401 }));
      return;
    }
    let q: Record<string, unknown>;
    try {
      q = JSON.parse(body);
    } catch {
      res.writeHead(400, { 'content-type': 'application/json' }).end(JSON.stringify({ message: 'Invalid JSON', statusCode: 400 }));
      return;
    }
    const r = reply(serper, q);
    res.writeHead(r.status, { 'content-type': r.type }).end(r.body);
  };
  const server = createServer((req, res) => { void handle(req, res); });
  await new Promise<void>(r => server.listen(0, '127.0.0.1', r));
  const port = (server.address() as AddressInfo).port;
  const serper: Serper = {
    url: `http://127.0.0.1:${port}/search`,
    calls,
    mode: 'ok',
    organic: opts.organic ?? [],
    key: opts.key ?? 'test-key',
    close: () => new Promise(r => { server.closeAllConnections(); server.close(() => r()); }),
  };
  return serper;
}
