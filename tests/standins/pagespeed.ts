// Stand-in for the PageSpeed Insights v5 API (GET /pagespeedonline/v5/runPagespeed) with
// replies shaped like the real ones. Answers CORS like the real API, so the page can call it
// directly. Optionally serves TLS with a throw-away certificate for www.googleapis.com, so a
// browser whose resolver maps that host to loopback talks to it unchanged.

import { createServer as createHttp, type IncomingMessage, type ServerResponse } from 'node:http';
import { createServer as createHttps } from 'node:https';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { AddressInfo } from 'node:net';

export const PSI_PATH = '/pagespeedonline/v5/runPagespeed';
export const PSI_HOST = 'www.googleapis.com';

/** What the next replies look like. */
export type PsiMode = 'fast' | 'slow' | 'quota' | 'error' | 'nolh' | 'garbage';

export interface PsiCall {
  /** The raw query string as sent, without "?". */
  query: string;
  params: [string, string][];
  origin: string | undefined;
}

export interface Pagespeed {
  /** http(s)://127.0.0.1:port – add PSI_PATH for the endpoint. */
  origin: string;
  port: number;
  calls: PsiCall[];
  mode: PsiMode;
  /** Delay before each answer, in milliseconds. */
  delay: number;
  close(): Promise<void>;
}

function audit(id: string, title: string, numericValue: number, displayValue: string, score: number) {
  return { id, title, description: '…', score, scoreDisplayMode: 'numeric', numericValue, numericUnit: id === 'cumulative-layout-shift' ? 'unitless' : 'millisecond', displayValue };
}

/** A reply in the shape the API gives for a finished run. */
export function lighthouseReply(url: string, m: { perf: number | null; lcp?: number; cls?: number; tbt?: number; fcp?: number }) {
  const audits: Record<string, unknown> = {
    'speed-index': audit('speed-index', 'Speed Index', 3100, '3,1 s', 0.93),
    interactive: audit('interactive', 'Time to Interactive', 4200, '4,2 s', 0.85),
  };
  if (m.lcp !== undefined) audits['largest-contentful-paint'] = audit('largest-contentful-paint', 'Largest Contentful Paint', m.lcp, '', 0.5);
  if (m.cls !== undefined) audits['cumulative-layout-shift'] = audit('cumulative-layout-shift', 'Cumulative Layout Shift', m.cls, '', 0.5);
  if (m.tbt !== undefined) audits['total-blocking-time'] = audit('total-blocking-time', 'Total Blocking Time', m.tbt, '', 0.5);
  if (m.fcp !== undefined) audits['first-contentful-paint'] = audit('first-contentful-paint', 'First Contentful Paint', m.fcp, '', 0.5);
  return {
    captchaResult: 'CAPTCHA_NOT_NEEDED',
    kind: 'pagespeedonline#result',
    id: url,
    loadingExperience: { initial_url: url },
    lighthouseResult: {
      requestedUrl: url,
      finalUrl: url,
      lighthouseVersion: '12.0.0',
      userAgent: 'Mozilla/5.0 (Linux; Android 11; moto g power (2022)) Chrome/126.0.0.0 Mobile Safari/537.36',
      fetchTime: '2026-01-05T08:07:00.000Z',
      configSettings: { emulatedFormFactor: 'mobile', formFactor: 'mobile', locale: 'de', onlyCategories: ['performance'] },
      audits,
      categories: { performance: { id: 'performance', title: 'Leistung', score: m.perf, auditRefs: [] } },
    },
    analysisUTCTimestamp: '2026-01-05T08:07:00.000Z',
  };
}

function replyFor(mode: PsiMode, url: string): { status: number; body: string } {
  switch (mode) {
    case 'fast':
      return { status: 200, body: JSON.stringify(lighthouseReply(url, { perf: 0.97, lcp: 1234.5, cls: 0.013, tbt: 40, fcp: 812 })) };
    case 'slow':
      // No first-contentful-paint audit: the card shows a dash there.
      return { status: 200, body: JSON.stringify(lighthouseReply(url, { perf: 0.31, lcp: 6480, cls: 0.31, tbt: 1234.4 })) };
    case 'quota':
      return { status: 429, body: JSON.stringify({ error: { code: 429, message: "Quota exceeded for quota metric 'Queries' and limit 'Queries per day' of service 'pagespeedonline.googleapis.com'.", errors: [{ message: 'Quota exceeded', domain: 'global', reason: 'rateLimitExceeded' }], status: 'RESOURCE_EXHAUSTED' } }) };
    case 'error':
      return { status: 500, body: JSON.stringify({ error: { code: 500, message: 'Lighthouse returned error: FAILED_DOCUMENT_REQUEST. Lighthouse was unable to reliably load the page you requested.', errors: [{ message: 'Lighthouse returned error: FAILED_DOCUMENT_REQUEST.', domain: 'lighthouse', reason: 'lighthouseUserError' }] } }) };
    case 'nolh':
      return { status: 200, body: JSON.stringify({ captchaResult: 'CAPTCHA_NOT_NEEDED', kind: 'pagespeedonline#result', id: url, analysisUTCTimestamp: '2026-01-05T08:07:00.000Z' }) };
    case 'garbage':
      return { status: 502, body: '<html><body>Bad Gateway</body></html>' };
  }
}

function selfSigned(): { key: Buffer; cert: Buffer } {
  const dir = mkdtempSync(join(tmpdir(), 'psi-cert-'));
  try {
    execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2',
      '-keyout', join(dir, 'key.pem'), '-out', join(dir, 'cert.pem'),
      '-subj', `/CN=${PSI_HOST}`, '-addext', `subjectAltName=DNS:${PSI_HOST}`], { stdio: 'ignore' });
    return { key: readFileSync(join(dir, 'key.pem')), cert: readFileSync(join(dir, 'cert.pem')) };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

export async function startPagespeed(opts: { tls?: boolean; mode?: PsiMode } = {}): Promise<Pagespeed> {
  const calls: PsiCall[] = [];
  const handle = async (req: IncomingMessage, res: ServerResponse) => {
    const origin = req.headers.origin;
    // Like the real API: any origin may read the reply.
    const cors: Record<string, string> = origin ? { 'access-control-allow-origin': origin, vary: 'Origin' } : {};
    if (req.method === 'OPTIONS') {
      res.writeHead(204, { ...cors, 'access-control-allow-methods': 'GET', 'access-control-max-age': '3600' }).end();
      return;
    }
    const u = new URL(req.url ?? '/', 'http://x');
    if (req.method !== 'GET' || u.pathname !== PSI_PATH) {
      res.writeHead(404, { ...cors, 'content-type': 'application/json; charset=UTF-8' })
        .end(JSON.stringify({ error: { code: 404, message: 'Not Found' } }));
      return;
    }
    calls.push({ query: u.search.slice(1), params: [...u.searchParams.entries()], origin });
    if (psi.delay > 0) await new Promise(r => setTimeout(r, psi.delay));
    const { status, body } = replyFor(psi.mode, u.searchParams.get('url') ?? '');
    res.writeHead(status, { ...cors, 'content-type': 'application/json; charset=UTF-8' }).end(body);
  };
  const listener = (req: IncomingMessage, res: ServerResponse) => { void handle(req, res); };
  const server = opts.tls ? createHttps(selfSigned(), listener) : createHttp(listener);
  await new Promise<void>(r => server.listen(0, '127.0.0.1', r));
  const port = (server.address() as AddressInfo).port;
  const psi: Pagespeed = {
    origin: `${opts.tls ? 'https' : 'http'}://127.0.0.1:${port}`,
    port,
    calls,
    mode: opts.mode ?? 'fast',
    delay: 0,
    close: () => new Promise(r => { server.closeAllConnections(); server.close(() => r()); }),
  };
  return psi;
}
