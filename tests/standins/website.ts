// A foreign website for the tests: serves a fixture folder on an ephemeral loopback port.
// "{{ORIGIN}}" in served text files becomes the site's own origin, so robots.txt and the
// sitemap can name absolute addresses. Counts requests and the time spent answering them.

import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';
import type { AddressInfo } from 'node:net';

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.txt': 'text/plain; charset=utf-8',
  '.xml': 'application/xml; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

export interface Website {
  origin: string;
  /** Requests per path (without query). */
  hits: Map<string, number>;
  /** Milliseconds the server spent on all requests so far, latency included. */
  serverMs(): number;
  /** Added to every answer, in milliseconds. */
  latency: number;
  reset(): void;
  close(): Promise<void>;
}

/** `host` is a loopback address to listen on (127.0.0.1 unless given), so sites can differ by host. */
export async function startWebsite(dir: string, opts: { latency?: number; host?: string } = {}): Promise<Website> {
  const root = normalize(dir + sep);
  const hits = new Map<string, number>();
  let spent = 0;
  let origin = '';

  const handle = async (req: IncomingMessage, res: ServerResponse) => {
    const t0 = performance.now();
    res.on('finish', () => { spent += performance.now() - t0; });
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    hits.set(path, (hits.get(path) ?? 0) + 1);
    if (site.latency > 0) await new Promise(r => setTimeout(r, site.latency));
    const file = normalize(join(root, path.endsWith('/') ? path + 'index.html' : path));
    if (!file.startsWith(root)) { res.writeHead(403).end(); return; }
    let body: Buffer;
    try { body = await readFile(file); } catch {
      res.writeHead(404, { 'content-type': 'text/html; charset=utf-8' }).end('<!doctype html><title>404</title><h1>Nicht gefunden</h1>');
      return;
    }
    const type = TYPES[extname(file)] ?? 'application/octet-stream';
    if (type.startsWith('text/') || type.startsWith('application/xml')) {
      body = Buffer.from(body.toString('utf8').replaceAll('{{ORIGIN}}', origin));
    }
    res.writeHead(200, { 'content-type': type, 'content-length': body.length }).end(body);
  };

  const server = createServer((req, res) => { void handle(req, res); });
  const bind = opts.host ?? '127.0.0.1';
  await new Promise<void>(r => server.listen(0, bind, r));
  origin = `http://${bind}:${(server.address() as AddressInfo).port}`;

  const site: Website = {
    origin,
    hits,
    serverMs: () => spent,
    latency: opts.latency ?? 0,
    reset() { hits.clear(); spent = 0; },
    close: () => new Promise(r => { server.closeAllConnections(); server.close(() => r()); }),
  };
  return site;
}
