// A static server for dist/ on an ephemeral loopback port, the way the host serves the
// embedded assets; requests under /api/ go on to a given service base instead.
import { createReadStream, existsSync, statSync } from 'node:fs';
import { createServer, request, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { extname, join, normalize, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

export const DIST = fileURLToPath(new URL('../../../dist/', import.meta.url));

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.woff': 'font/woff',
};

export interface DistServer {
  /** Base address with a final "/", e.g. http://127.0.0.1:41234/ */
  url: string;
  /** Address of the application page. */
  app: string;
  close(): Promise<void>;
}

export interface ServeOptions {
  /** Where /api/ requests go (a service base such as http://127.0.0.1:8787/); without it they get 502. */
  apiBase?: string | (() => string);
  root?: string;
}

function forward(req: IncomingMessage, res: ServerResponse, base: string): void {
  const target = new URL((req.url ?? '/').replace(/^\//, ''), base);
  const up = request(
    target,
    { method: req.method, headers: { ...req.headers, host: target.host } },
    upRes => {
      res.writeHead(upRes.statusCode ?? 502, upRes.headers);
      upRes.pipe(res);
    },
  );
  up.on('error', () => {
    if (!res.headersSent) res.writeHead(502, { 'content-type': 'text/plain' });
    res.end('service unreachable');
  });
  req.pipe(up);
}

/** Maps a request path to a file under root the way the host's asset table does. */
export function fileFor(root: string, urlPath: string): string | null {
  let path: string;
  try {
    path = decodeURIComponent(urlPath.split('?')[0]).replace(/\/$/, '').replace(/^\//, '');
  } catch {
    return null;
  }
  const candidates = path ? [path, path + '.html', path + '/index.html', 'index.html'] : ['index.html'];
  for (const c of candidates) {
    const full = normalize(join(root, c));
    if (!full.startsWith(normalize(root + sep)) && full !== normalize(root)) continue;
    if (existsSync(full) && statSync(full).isFile()) return full;
  }
  return null;
}

export async function serveDist(options: ServeOptions = {}): Promise<DistServer> {
  const root = options.root ?? DIST;
  const server = createServer((req, res) => {
    const path = req.url ?? '/';
    if (/^\/(api|\.netlify)\//.test(path)) {
      const apiBase = typeof options.apiBase === 'function' ? options.apiBase() : options.apiBase;
      if (apiBase) return forward(req, res, apiBase);
      res.writeHead(502, { 'content-type': 'text/plain' });
      res.end('no service');
      return;
    }
    const file = fileFor(root, path);
    if (!file) {
      res.writeHead(404, { 'content-type': 'text/plain' });
      res.end('not found');
      return;
    }
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream', 'cache-control': 'no-store' });
    createReadStream(file).pipe(res);
  });
  await new Promise<void>(resolve => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  const url = `http://127.0.0.1:${port}/`;
  return {
    url,
    app: url + 'orvix-ranking/index.html',
    close: () =>
      new Promise<void>(resolve => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
