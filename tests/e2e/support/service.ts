// Starts the built companion service on an ephemeral loopback port for a test and stops it.
// The service prints exactly one line "listening http://<addr>:<port>" once it accepts.

import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

export const SERVICE_BIN = fileURLToPath(new URL('../../../build/service/orvix-ranking-service', import.meta.url));

export interface RunningService {
  /** Base address ending in "/", e.g. http://127.0.0.1:40123/ */
  base: string;
  pid: number;
  /** What the service wrote to stderr so far (its access log). */
  log(): string;
  /** SIGTERM, then SIGKILL when it has not ended within 7 s. */
  stop(): Promise<void>;
}

export async function startService(flags: string[] = [], opts: { bin?: string; env?: Record<string, string> } = {}): Promise<RunningService> {
  const bin = opts.bin ?? process.env.ORVIX_SERVICE_BIN ?? SERVICE_BIN;
  if (!existsSync(bin)) throw new Error(`companion service not built: ${bin} (run scripts/build)`);
  const child: ChildProcess = spawn(bin, ['--listen', '127.0.0.1', '--port', '0', ...flags], {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, ...opts.env },
  });
  let stderr = '';
  child.stderr!.on('data', (d: Buffer) => { stderr += d.toString(); });
  const exited = new Promise<void>(resolve => child.once('exit', () => resolve()));

  const base = await new Promise<string>((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => fail(new Error('companion service did not start within 10 s')), 10_000);
    function fail(err: Error) {
      clearTimeout(timer);
      child.kill('SIGKILL');
      reject(new Error(`${err.message}\n${stderr}`));
    }
    child.once('exit', code => fail(new Error(`companion service exited with ${code}`)));
    child.stdout!.on('data', (d: Buffer) => {
      out += d.toString();
      const m = /^listening (http:\/\/\S+)\r?\n/m.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(`${m[1]}/`);
      }
    });
  });

  return {
    base,
    pid: child.pid!,
    log: () => stderr,
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      child.kill('SIGTERM');
      const killer = setTimeout(() => child.kill('SIGKILL'), 7_000);
      await exited;
      clearTimeout(killer);
    },
  };
}
