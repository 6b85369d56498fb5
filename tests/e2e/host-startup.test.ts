// Start-up failures of the desktop host end with status 101 and a one-line reason.
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { hostBinary } from './support/host';

function run(env: Record<string, string | undefined>, args: string[] = []) {
  const home = mkdtempSync(join(tmpdir(), 'orvix-host-'));
  try {
    const base: NodeJS.ProcessEnv = { ...process.env, XDG_DATA_HOME: join(home, 'd'), XDG_CACHE_HOME: join(home, 'c'), ...env };
    for (const [k, v] of Object.entries(env)) if (v === undefined) delete base[k];
    const r = spawnSync(hostBinary, args, { env: base, encoding: 'utf8', timeout: 30_000 });
    return { status: r.status, stderr: r.stderr, stdout: r.stdout };
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}

describe.skipIf(!existsSync(hostBinary))('desktop host start-up failures', () => {
  it('exits 101 when the context cannot be built (unusable service address)', () => {
    for (const bad of ['ftp://127.0.0.1/', 'http://127.0.0.1:8787', "http://x/';alert(1)//"]) {
      const r = run({ ORVIX_SERVICE_BASE: bad });
      expect(r.status, bad).toBe(101);
      expect(r.stderr).toMatch(/^building the application context failed: .*service base address/m);
    }
  });

  it('answers --help and --version without a display; an unknown option is a usage error', () => {
    const help = run({ DISPLAY: undefined, WAYLAND_DISPLAY: undefined }, ['--help']);
    expect(help.status).toBe(0);
    expect(help.stdout).toMatch(/^Aufruf: orvix-ranking \[Optionen\]$/m);
    expect(help.stdout).toMatch(/^ {2}--service=ADRESSE {2}einen externen Begleitdienst nutzen/m);
    expect(help.stdout).toContain('ORVIX_SERVICE_BASE');
    expect(run({}, ['--version'])).toMatchObject({ status: 0, stdout: 'Orvix Ranking 1.0.0\n' });
    const bad = run({}, ['--frobnicate']);
    expect(bad.status).toBe(2);
    expect(bad.stderr).toBe('orvix-ranking: unbekannte Option „--frobnicate“ (siehe orvix-ranking --help)\n');
  });

  it('exits 101 with the start-up message when there is no display', () => {
    const r = run({ DISPLAY: undefined, WAYLAND_DISPLAY: undefined });
    expect(r.status).toBe(101);
    expect(r.stderr).toMatch(/^Orvix App konnte nicht gestartet werden: keine grafische Anzeige verfügbar$/m);
  });
});
