// A second build with nothing changed must rebuild nothing: dist/ keeps its files' times, so
// the asset packer, the compiler and the linker have no work and `scripts/run` starts at once.
import { execFileSync } from 'node:child_process';
import { readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

const ROOT = new URL('../..', import.meta.url).pathname;

// CMake's own bookkeeping (make files, dependency scans) is rewritten on every run; it is not output.
const BOOKKEEPING = /\/CMakeFiles\/|\/Makefile$|\.cmake$|\/CMakeCache\.txt$|\/Testing\//;

function outputTimes(): Map<string, bigint> {
  const times = new Map<string, bigint>();
  for (const dir of ['dist', 'build']) {
    for (const rel of readdirSync(join(ROOT, dir), { recursive: true }) as string[]) {
      const path = join(ROOT, dir, rel);
      const st = statSync(path, { bigint: true });
      if (st.isFile() && !BOOKKEEPING.test(path)) times.set(path, st.mtimeNs);
    }
  }
  return times;
}

describe('scripts/build', () => {
  it('changes no output file when nothing changed', () => {
    execFileSync(join(ROOT, 'scripts/build'), { cwd: ROOT, stdio: 'pipe' });
    const before = outputTimes();
    const t0 = performance.now();
    execFileSync(join(ROOT, 'scripts/build'), { cwd: ROOT, stdio: 'pipe' });
    console.log(`second build with no change: ${Math.round(performance.now() - t0)} ms`);
    const after = outputTimes();
    const changed = [...after].filter(([p, t]) => before.get(p) !== t).map(([p]) => p);
    expect(before.size).toBeGreaterThan(10);
    expect(changed).toEqual([]);
  });
});
