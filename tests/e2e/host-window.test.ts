// The real desktop host under Xvfb: origin, start page replacement, profile
// persistence, minimum size and exit status.
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { APP_ORIGIN, appPage, hostBinary, launchHost, type Host } from './support/host';

const running: Host[] = [];
afterEach(async () => {
  while (running.length) await running.pop()!.stop(true);
});

async function start(home?: string) {
  const host = await launchHost({ home });
  running.push(host);
  return host;
}

async function closeAndWait(host: Host) {
  await host.session.closeWindow().catch(() => undefined);
  for (let i = 0; i < 100 && (await host.exitCode()) === null; i++) await new Promise(r => setTimeout(r, 100));
  return host.exitCode();
}

describe.skipIf(!existsSync(hostBinary))('desktop host window', () => {
  it('ends on the application page under its own origin, with no start page behind it', async () => {
    const { session } = await start();
    expect(await appPage(session)).toBe(`${APP_ORIGIN}/orvix-ranking/index.html`);
    const facts = await session.exec<[number, string, string, string]>(
      'return [history.length, location.origin, location.protocol, typeof window.__orvixIpc.invoke]',
    );
    expect(facts).toEqual([1, APP_ORIGIN, 'http:', 'function']);
    // The asset server answers other paths of the origin with the lookup fallbacks.
    const served = await session.execAsync<string[]>(`
      const done = arguments[0];
      Promise.all(['/orvix-ranking', '/orvix-ranking/manifest.webmanifest', '/nowhere']
        .map(p => fetch(p).then(r => r.status + ' ' + r.headers.get('content-type') + ' ' + r.headers.get('cache-control'))))
        .then(done, e => done(String(e)));`);
    expect(served).toEqual([
      '200 text/html; charset=utf-8 no-cache',
      '200 application/manifest+json no-cache',
      '200 text/html; charset=utf-8 no-cache',
    ]);
  });

  it('keeps local storage across a restart and exits 0 when the window closes', async () => {
    const first = await start();
    await appPage(first.session);
    await first.session.exec(`localStorage.setItem('or.probe', 'bleibt ' + 42)`);
    expect(await closeAndWait(first)).toBe(0);
    // The profile is keyed by the bundle identifier under XDG_DATA_HOME.
    expect(readdirSync(join(first.home, 'data/de.kalmundo.orvixranking/localstorage'))).toContain(
      'http_orvix.localhost_0.localstorage',
    );
    await first.stop();
    running.pop();

    const second = await start(first.home);
    await appPage(second.session);
    expect(await second.session.exec(`return localStorage.getItem('or.probe')`)).toBe('bleibt 42');
    expect(await closeAndWait(second)).toBe(0);
  });

  it('refuses to shrink below 960 × 600', async () => {
    const { session } = await start();
    await appPage(session);
    expect(await session.exec('return [innerWidth, innerHeight]')).toEqual([1440, 900]);
    await session.setWindowRect({ width: 500, height: 300 }).catch(() => undefined);
    await new Promise(r => setTimeout(r, 500));
    const [w, h] = await session.exec<[number, number]>('return [innerWidth, innerHeight]');
    expect(w).toBe(960);
    expect(h).toBe(600);
  });
});
