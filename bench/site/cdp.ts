// Chromium driven over the bare DevTools protocol: only the runtime and the performance figures
// are switched on. A test driver's network recording (playwright enables it on every page) keeps
// and decodes every answer the page gets, which cost the crawling page 3–5 ms per request.

import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import WebSocket from 'ws';
import { CHROMIUM_ARGS, CHROMIUM_PATH } from '../../tests/e2e/support/chromium';

interface Reply { id?: number; sessionId?: string; result?: any; error?: { message: string } }

export class Browser {
  private next = 0;
  private waiting = new Map<number, { ok(v: any): void; fail(e: Error): void }>();

  private constructor(private proc: ChildProcess, private ws: WebSocket, private profile: string) {
    ws.on('message', data => {
      const m = JSON.parse(String(data)) as Reply;
      const w = m.id !== undefined ? this.waiting.get(m.id) : undefined;
      if (!w) return;
      this.waiting.delete(m.id!);
      if (m.error) w.fail(new Error(m.error.message));
      else w.ok(m.result);
    });
  }

  static async launch(): Promise<Browser> {
    const profile = await mkdtemp(join(tmpdir(), 'orvix-bench-chromium-'));
    const proc = spawn(CHROMIUM_PATH, [...CHROMIUM_ARGS, '--headless=new', '--lang=de-DE', '--remote-debugging-port=0', `--user-data-dir=${profile}`, 'about:blank'],
      { stdio: ['ignore', 'ignore', 'pipe'] });
    const address = await new Promise<string>((ok, fail) => {
      let said = '';
      const timer = setTimeout(() => fail(new Error(`Chromium did not start: ${said}`)), 30_000);
      proc.stderr!.on('data', d => {
        said += d;
        const m = /DevTools listening on (ws:\S+)/.exec(said);
        if (m) { clearTimeout(timer); ok(m[1]); }
      });
    });
    const ws = new WebSocket(address, { perMessageDeflate: false, maxPayload: 256 * 1024 * 1024 });
    await new Promise((ok, fail) => { ws.once('open', ok); ws.once('error', fail); });
    return new Browser(proc, ws, profile);
  }

  send<T = any>(method: string, params: object = {}, sessionId?: string): Promise<T> {
    const id = ++this.next;
    return new Promise<T>((ok, fail) => {
      this.waiting.set(id, { ok, fail });
      this.ws.send(JSON.stringify({ id, method, params, ...(sessionId && { sessionId }) }));
    });
  }

  /** A page in a browser context of its own (fresh storage), with the performance figures on. */
  async newPage(): Promise<Page> {
    const { browserContextId } = await this.send('Target.createBrowserContext');
    const { targetId } = await this.send('Target.createTarget', { url: 'about:blank', browserContextId });
    const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true });
    const page = new Page(this, sessionId, async () => {
      await this.send('Target.closeTarget', { targetId });
      await this.send('Target.disposeBrowserContext', { browserContextId });
    });
    await page.send('Performance.enable');
    return page;
  }

  async close(): Promise<void> {
    this.ws.close();
    this.proc.kill();
    await new Promise(r => (this.proc.exitCode !== null ? r(null) : this.proc.once('exit', r)));
    await rm(this.profile, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
  }
}

export class Page {
  constructor(private browser: Browser, private sessionId: string, readonly close: () => Promise<void>) {}

  send<T = any>(method: string, params: object = {}): Promise<T> {
    return this.browser.send<T>(method, params, this.sessionId);
  }

  /** The value of an expression in the page (a promise is awaited); throws what the page threw. */
  async eval<T = any>(expression: string): Promise<T> {
    const r = await this.send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true });
    if (r.exceptionDetails) throw new Error(`in the page: ${r.exceptionDetails.exception?.description ?? r.exceptionDetails.text}`);
    return r.result.value as T;
  }

  /** Waits until the expression is truthy, asking every `every` ms. */
  async until(expression: string, timeoutMs = 30_000, every = 100): Promise<void> {
    for (const end = Date.now() + timeoutMs; ;) {
      if (await this.eval(`!!(${expression})`).catch(() => false)) return;
      if (Date.now() > end) throw new Error(`timed out waiting for ${expression}`);
      await new Promise(r => setTimeout(r, every));
    }
  }

  async goto(url: string): Promise<void> {
    await this.send('Page.navigate', { url });
    await this.until(`location.href === ${JSON.stringify(url)} && document.readyState === 'complete'`);
  }

  async heap(): Promise<number> {
    const { metrics } = await this.send<{ metrics: { name: string; value: number }[] }>('Performance.getMetrics');
    return metrics.find(m => m.name === 'JSHeapUsedSize')!.value;
  }
}
