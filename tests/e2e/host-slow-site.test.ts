// A site that takes its time, analysed in the desktop app with the service inside it: every
// answer reaches the page after about 12 s each. WebKit drops the script context a bridge
// message came from while the app waits that long; a reply built there ended the app.
import { createServer, type Server } from 'node:http';
import { existsSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { appPage, hostBinary, launchHost, type ElementRef, type Host, type Session } from './support/host';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const ENTER = '\uE007';
const PAGE = '<!doctype html><html lang="de"><head><title>Tischlerei Langsam</title></head><body><h1>Hallo</h1></body></html>';

let server: Server;
let base = '';
let host: Host;

async function type(s: Session, css: string, text: string): Promise<void> {
  const el: ElementRef = await s.find(css);
  await s.cmd('POST', `/element/${el[ELEMENT]}/clear`, {});
  await s.cmd('POST', `/element/${el[ELEMENT]}/value`, { text });
}

beforeAll(async () => {
  server = createServer((req, res) => {
    setTimeout(() => {
      if (req.url === '/') res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(PAGE);
      else res.writeHead(404, { 'content-type': 'text/plain' }).end('nicht gefunden');
    }, 12_000);
  });
  await new Promise<void>(r => server.listen(0, '127.0.0.1', () => r()));
  base = `http://127.0.0.1:${(server.address() as { port: number }).port}/`;
  if (existsSync(hostBinary)) {
    host = await launchHost({});
    await appPage(host.session);
  }
});

afterAll(async () => {
  await host?.stop(true);
  await new Promise(r => server.close(r));
});

describe.skipIf(!existsSync(hostBinary))('a slow site in the desktop app', () => {
  it('is analysed, and the app lives on', { timeout: 150_000 }, async () => {
    const s = host.session;
    await type(s, '#url', base);
    await type(s, '#kw', 'Tischler' + ENTER);
    await s.until(`!document.getElementById('aRes').hidden && document.getElementById('loading').hidden`, 120_000);
    const text = await s.exec<string>(`return document.getElementById('aRes').innerText`);
    expect(text).toContain('Tischlerei Langsam');
    expect(await s.exec<number>('return 6 * 7')).toBe(42);
  });

  it('can be cancelled by Escape while it loads; the result shown before stays', { timeout: 60_000 }, async () => {
    const s = host.session;
    const before = await s.exec<string>(`return document.getElementById('aRes').innerHTML`);
    await type(s, '#url', base + 'unterseite');
    await type(s, '#kw', 'Tischler' + ENTER);
    await s.until(`!document.getElementById('loading').hidden && !document.getElementById('loadingStop').hidden`);
    expect(await s.exec<string>(`return document.activeElement.id`)).toBe('loadingStop');
    await s.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'kb', actions: [
      { type: 'keyDown', value: '\uE00C' }, { type: 'keyUp', value: '\uE00C' }] }] });
    await s.until(`document.getElementById('loading').hidden`, 5_000);
    expect(await s.exec<string>(`return document.getElementById('toast').textContent`)).toBe('Analyse abgebrochen.');
    expect(await s.exec<string>(`return document.getElementById('aRes').innerHTML`)).toBe(before);
  });
});
