// Drives the real desktop host: WebKitWebDriver on an ephemeral loopback port starts
// build/shell/orvix-ranking --automation with a throw-away profile, and a small W3C
// WebDriver client talks to it over fetch.
import { spawn, type ChildProcess } from 'node:child_process';
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const root = resolve(import.meta.dirname, '../../..');
export const hostBinary = process.env.ORVIX_HOST_BINARY ?? join(root, 'build/shell/orvix-ranking');
export const APP_ORIGIN = 'http://orvix.localhost';
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export async function freePort(): Promise<number> {
  return new Promise((ok, fail) => {
    const s = createServer();
    s.once('error', fail);
    s.listen(0, '127.0.0.1', () => {
      const port = (s.address() as { port: number }).port;
      s.close(() => ok(port));
    });
  });
}

const sleep = (ms: number) => new Promise(r => setTimeout(r, ms));

export type ElementRef = { [ELEMENT]: string };

export class Session {
  constructor(readonly base: string, readonly id: string) {}

  async cmd<T = unknown>(method: string, path: string, body?: unknown): Promise<T> {
    const res = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = (await res.json()) as { value: T & { error?: string; message?: string } };
    if (!res.ok) throw new Error(`WebDriver ${method} ${path}: ${json.value?.error} ${json.value?.message}`);
    return json.value;
  }

  url() { return this.cmd<string>('GET', '/url'); }
  navigate(url: string) { return this.cmd('POST', '/url', { url }); }
  /** Runs a function body in the page; `arguments` holds args. */
  exec<T = unknown>(script: string, ...args: unknown[]) { return this.cmd<T>('POST', '/execute/sync', { script, args }); }
  /** Like exec, but the body calls arguments[arguments.length - 1](result) when done. */
  execAsync<T = unknown>(script: string, ...args: unknown[]) {
    return this.cmd<T>('POST', '/execute/async', { script, args });
  }
  find(css: string) { return this.cmd<ElementRef>('POST', '/element', { using: 'css selector', value: css }); }
  click(el: ElementRef) { return this.cmd('POST', `/element/${el[ELEMENT]}/click`, {}); }
  windowRect() { return this.cmd<{ x: number; y: number; width: number; height: number }>('GET', '/window/rect'); }
  setWindowRect(rect: { width: number; height: number }) { return this.cmd('POST', '/window/rect', rect); }
  async screenshot(): Promise<Buffer> { return Buffer.from(await this.cmd<string>('GET', '/screenshot'), 'base64'); }
  closeWindow() { return this.cmd('DELETE', '/window'); }
  setTimeouts(t: { script?: number; pageLoad?: number; implicit?: number }) { return this.cmd('POST', '/timeouts', t); }

  /** Waits until the page's expression is truthy and returns its value. */
  async until<T>(expression: string, timeoutMs = 15_000): Promise<T> {
    const end = Date.now() + timeoutMs;
    let last: unknown;
    for (;;) {
      try {
        last = await this.exec<T>(`return (${expression});`);
        if (last) return last as T;
      } catch (e) { last = e; }
      if (Date.now() > end) throw new Error(`timed out waiting for ${expression}: ${String(last)}`);
      await sleep(100);
    }
  }
}

export interface HostOptions {
  /** Base address of the companion service the host may reach (ends in "/"). */
  serviceBase?: string;
  /** Reuse the profile of an earlier run (XDG directories). */
  home?: string;
  env?: Record<string, string>;
}

export interface Host {
  session: Session;
  /** Temporary XDG_DATA_HOME/XDG_CACHE_HOME/XDG_CONFIG_HOME parent of this run. */
  home: string;
  /** Exit status of the host process, once it has ended (null while it runs). */
  exitCode(): Promise<number | null>;
  /** Base address of the service inside the app, as the host announced it ("http://127.0.0.1:40123/"). */
  embeddedService(): Promise<string | null>;
  /** Ends the session and the driver; keeps the profile unless drop is set. */
  stop(drop?: boolean): Promise<void>;
}

export async function launchHost(opts: HostOptions = {}): Promise<Host> {
  const home = opts.home ?? (await mkdtemp(join(tmpdir(), 'orvix-host-')));
  // The driver starts the browser itself; a wrapper records the host's exit status.
  const wrapper = join(home, 'host.sh');
  const status = join(home, 'exit-status');
  await rm(status, { force: true });
  const out = join(home, 'host.out');
  await writeFile(wrapper, `#!/bin/sh\n"${hostBinary}" "$@" > "${out}"\necho $? > "${status}"\n`);
  await chmod(wrapper, 0o755);

  const runtimeDir = join(tmpdir(), `orvix-host-runtime-${process.getuid?.() ?? 0}`);
  await mkdir(runtimeDir, { recursive: true, mode: 0o700 });
  const port = await freePort();
  const driver: ChildProcess = spawn('WebKitWebDriver', [`--port=${port}`], {
    stdio: ['ignore', 'ignore', 'pipe'],
    env: {
      ...process.env,
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CACHE_HOME: join(home, 'cache'),
      XDG_CONFIG_HOME: join(home, 'config'),
      // The accessibility bus announces its socket on the shared X display; keeping it
      // outside the throw-away profile lets the next run's sandbox still reach it.
      XDG_RUNTIME_DIR: runtimeDir,
      // No session bus unless a test brings its own: the host keeps keys in memory then, and a
      // developer's own keyring never sees a test's keys.
      DBUS_SESSION_BUS_ADDRESS: '',
      ...(opts.serviceBase ? { ORVIX_SERVICE_BASE: opts.serviceBase } : {}),
      ...opts.env,
    },
  });
  let driverLog = '';
  driver.stderr?.on('data', d => {
    driverLog = (driverLog + d).slice(-4000);
    if (process.env.ORVIX_HOST_DEBUG) process.stderr.write(d);
  });
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; ; i++) {
    try {
      if ((await fetch(`${base}/status`)).ok) break;
    } catch { /* not up yet */ }
    if (i > 100) throw new Error(`WebKitWebDriver did not start: ${driverLog}`);
    await sleep(100);
  }
  const res = await fetch(`${base}/session`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: wrapper, args: ['--automation'] } } },
    }),
  });
  const created = (await res.json()) as { value: { sessionId?: string; message?: string } };
  if (!res.ok || !created.value.sessionId) {
    driver.kill();
    throw new Error(`no WebDriver session: ${created.value.message} ${driverLog}`);
  }
  const session = new Session(base, created.value.sessionId);

  const exitCode = async () => {
    try {
      return Number((await readFile(status, 'utf8')).trim());
    } catch {
      return null;
    }
  };
  return {
    session,
    home,
    exitCode,
    async embeddedService() {
      const said = await readFile(out, 'utf8').catch(() => '');
      return /^service (http:\/\/\S+\/)$/m.exec(said)?.[1] ?? null;
    },
    async stop(drop = false) {
      await fetch(`${base}/session/${session.id}`, { method: 'DELETE' }).catch(() => undefined);
      for (let i = 0; i < 50 && (await exitCode()) === null; i++) await sleep(100);
      driver.kill();
      // A killed driver has a signal, not an exit code: a second stop must not wait for it.
      await new Promise(r => (driver.exitCode !== null || driver.signalCode !== null ? r(null) : driver.once('exit', r)));
      if (drop) await rm(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
    },
  };
}

/** Waits until the host has finished loading the application page. */
export async function appPage(session: Session): Promise<string> {
  await session.until(`location.pathname === '/orvix-ranking/index.html' && document.readyState === 'complete'`);
  return session.url();
}

/** Sends the page's GitHub API requests to a stand-in at `base` instead (the page calls GitHub directly). */
export function routeGitHubInPage(session: Session, gh: string, base: string): Promise<unknown> {
  return session.exec(
    `const [gh, base] = arguments; const real = window.fetch;
     window.fetch = (input, init) => {
       const u = typeof input === 'string' ? input : input.url;
       return real(u.startsWith(gh + '/') ? base + u.slice(gh.length) : input, init);
     };`,
    gh, base,
  );
}
