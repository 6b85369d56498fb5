// The command bridge of the real desktop host: cw_fetch from the page world to a
// local server, and no way in for a frame.
import { createServer, type Server } from 'node:http';
import { existsSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { appPage, hostBinary, launchHost, type Host } from './support/host';

// A deterministic 20 MB body with every byte value, so a lost or altered byte shows.
const BIG = Buffer.alloc(20_000_000);
for (let i = 0, x = 12345; i < BIG.length; i++) {
  x = (x * 1103515245 + 12345) >>> 0;
  BIG[i] = x >>> 24;
}
function fnv(bytes: Uint8Array) {
  let h = 0x811c9dc5;
  for (const b of bytes) h = Math.imul(h ^ b, 0x01000193) >>> 0;
  return h;
}

// FNV-1a over the decoded Base64 body, computed in the page.
const PAGE_FNV = `function fnvOf(b64) {
  const s = atob(b64); let h = 0x811c9dc5;
  for (let i = 0; i < s.length; i++) h = Math.imul(h ^ s.charCodeAt(i), 0x01000193) >>> 0;
  return [s.length, h];
}`;

let server: Server;
let base = '';
let host: Host;
const seen: { method: string; url: string; body: string; headers: Record<string, unknown> }[] = [];

beforeAll(async () => {
  server = createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on('data', c => chunks.push(c));
    req.on('end', () => {
      seen.push({ method: req.method!, url: req.url!, body: Buffer.concat(chunks).toString(), headers: req.headers });
      if (req.url === '/svc/big') {
        res.writeHead(200, { 'content-type': 'application/octet-stream' }).end(BIG);
      } else {
        res.writeHead(418, { 'content-type': 'text/plain', 'x-echo-method': req.method }).end(Buffer.concat(chunks));
      }
    });
  });
  await new Promise<void>(r => server.listen(0, '127.0.0.1', () => r()));
  base = `http://127.0.0.1:${(server.address() as { port: number }).port}/svc/`;
  if (existsSync(hostBinary)) {
    host = await launchHost({ serviceBase: base });
    await appPage(host.session);
    await host.session.setTimeouts({ script: 60_000 });
  }
});

afterAll(async () => {
  await host?.stop(true);
  await new Promise(r => server.close(r));
});

const invoke = (cmd: string, args: unknown) =>
  host.session.execAsync<[string, unknown]>(
    `const done = arguments[arguments.length - 1]; ${PAGE_FNV}
     window.__orvixIpc.invoke(arguments[0], arguments[1]).then(
       r => done(['ok', r && typeof r.body === 'string' && r.body.length > 1000 ? { ...r, body: fnvOf(r.body) } : r]),
       e => done(['err', typeof e === 'string' ? e : 'not a text: ' + String(e)]));`,
    cmd,
    args,
  );

describe.skipIf(!existsSync(hostBinary))('desktop host bridge', () => {
  it('carries a 20 MB body intact from a local server to the page', async () => {
    const started = Date.now();
    const [state, value] = await invoke('cw_fetch', { url: base + 'big', method: 'GET' });
    const ms = Date.now() - started;
    expect(state).toBe('ok');
    const r = value as { status: number; headers: Record<string, string>; body: [number, number] };
    expect(r.status).toBe(200);
    expect(r.headers['content-type']).toBe('application/octet-stream');
    expect(r.body).toEqual([BIG.length, fnv(BIG)]);
    console.log(`cw_fetch 20 MB round trip to the page: ${ms} ms (${(ms / 20).toFixed(1)} ms/MB)`);
  });

  it('sends method, body and headers, and answers error statuses normally', async () => {
    const [state, value] = await invoke('cw_fetch', {
      url: base + 'api/ranking?a=serp',
      method: 'POST',
      body: '{"q":"bäcker köln"}',
      headers: { 'content-type': 'application/json', host: 'evil.test' },
    });
    expect(state).toBe('ok');
    const r = value as { status: number; headers: Record<string, string>; body: string };
    expect(r.status).toBe(418);
    expect(r.headers['x-echo-method']).toBe('POST');
    expect(Buffer.from(r.body, 'base64').toString()).toBe('{"q":"bäcker köln"}');
    const last = seen.at(-1)!;
    expect(last.headers.host).toBe(new URL(base).host);
    expect(last.headers['content-type']).toBe('application/json');
  });

  it('rejects with plain texts', async () => {
    expect(await invoke('cw_fetch', { url: base.slice(0, -1), method: 'GET' })).toEqual(['err', 'nicht erlaubt']);
    const [state, text] = await invoke('cw_fetch', { url: base });
    expect(state).toBe('err');
    expect(text).toMatch(/„method“/);
    expect((await invoke('cw_fetch ', {}))[0]).toBe('err');
    expect((await invoke('open_url', { url: 'file:///etc/passwd' }))[0]).toBe('err');
  });

  it('runs no script of a frame that markup slipped into the page', async () => {
    const count = seen.length;
    const result = await host.session.execAsync<string>(`
      const done = arguments[arguments.length - 1];
      const f = document.createElement('iframe');
      f.srcdoc = \`<script>
        parent.__orvixIpc.invoke('cw_fetch', { url: '${base}from-same-origin-frame', method: 'GET' });
        parent.postMessage('ran', '*');
      <\\/script>\`;
      addEventListener('message', e => { if (e.data === 'ran') done('ran'); });
      setTimeout(() => done('quiet'), 1500);
      document.body.appendChild(f);`);
    expect(result).toBe('quiet');
    expect(seen.slice(count).map(s => s.url)).toEqual([]);
  });

  it('loads no frame at all, so no frame of another origin gets near the host', async () => {
    const count = seen.length;
    // The page's policy forbids frames; the bridge would refuse one anyway (top frame only).
    const result = await host.session.execAsync<string>(`
      const done = arguments[arguments.length - 1];
      const f = document.createElement('iframe');
      f.src = '${base}frame';
      document.body.appendChild(f);
      setTimeout(() => done(String(f.contentWindow && f.contentWindow.__orvixIpc)), 1500);`);
    expect(result).toBe('undefined');
    // The page itself still reaches the host, and nothing came from the frame.
    expect((await invoke('cw_fetch', { url: base + 'after', method: 'GET' }))[0]).toBe('ok');
    expect(seen.slice(count).map(s => s.url)).toEqual(['/svc/after']);
  });
});
