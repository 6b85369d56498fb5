// Stand-in for the companion service's fetch action: a real HTTP server on loopback that answers
// GET /api/ranking?a=fetch&u=<address> with the FetchResult JSON kept for that address.
// Tests read `calls` to see which addresses were asked for and in which order.
import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll } from 'vitest';
import { setApiOrigin, type FetchResult } from '../../web/frame/net';

/** What the stand-in answers for one address: a FetchResult, or a raw reply body that is no JSON. */
export type Answer = FetchResult | { raw: string; status?: number };

export interface FetchResultServer {
  /** Origin to pass to setApiOrigin, e.g. "http://127.0.0.1:40123". */
  origin: string;
  /** Target addresses asked for, in order. */
  calls: string[];
  /** Request paths with their query exactly as sent. */
  paths: string[];
  table: Map<string, Answer>;
  close(): Promise<void>;
}

/** A page as the service would report it after a plain fetch without redirects. */
export function page(url: string, body: string, extra: Partial<FetchResult> = {}): FetchResult {
  return { ok: true, status: 200, url, ms: 120, size: Buffer.byteLength(body), headers: { 'content-type': 'text/html; charset=utf-8' }, body, redirects: 0, ...extra };
}

// Addresses not in the table answer like a site without that file.
function missing(url: string): FetchResult {
  return { ok: true, status: 404, url, ms: 30, size: 9, headers: {}, body: 'Not Found', redirects: 0 };
}

export async function startFetchResultServer(entries: Record<string, Answer> = {}): Promise<FetchResultServer> {
  const table = new Map(Object.entries(entries));
  const calls: string[] = [];
  const paths: string[] = [];
  const server = createServer((req: IncomingMessage, res: ServerResponse) => {
    paths.push(req.url || '');
    const u = new URL(req.url || '/', 'http://stand-in');
    if (u.pathname !== '/api/ranking' || u.searchParams.get('a') !== 'fetch' || req.method !== 'GET') {
      res.writeHead(404, { 'content-type': 'text/plain; charset=utf-8' }).end('nicht gefunden');
      return;
    }
    const target = u.searchParams.get('u') || '';
    calls.push(target);
    const answer = table.get(target) ?? missing(target);
    if ('raw' in answer) {
      res.writeHead(answer.status ?? 502, { 'content-type': 'text/html' }).end(answer.raw);
      return;
    }
    res.writeHead(200, { 'content-type': 'application/json; charset=utf-8', 'cache-control': 'no-store' }).end(JSON.stringify(answer));
  });
  await new Promise<void>(resolve => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    calls,
    paths,
    table,
    close: () => new Promise<void>(resolve => { server.closeAllConnections(); server.close(() => resolve()); }),
  };
}

/** A stand-in for the enclosing test block, the page's service address pointed at it; call the result inside tests. */
export function useFetchResultServer(): () => FetchResultServer {
  let svc: FetchResultServer;
  beforeAll(async () => {
    svc = await startFetchResultServer();
    setApiOrigin(svc.origin);
  });
  afterAll(async () => {
    setApiOrigin(null);
    await svc.close();
  });
  return () => svc;
}
