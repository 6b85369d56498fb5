// One command: node bench/autofix/run.mjs – bundles the TypeScript benchmark with esbuild into
// bench/out/ (inside the repository, so node_modules resolves) and runs it.
import { build } from 'esbuild';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = (f) => fileURLToPath(new URL(f, import.meta.url));
const bundle = (entry, out) => build({
  entryPoints: [here(entry)], bundle: true, platform: 'node', format: 'esm', target: 'node20',
  outfile: here(out), packages: 'external', logLevel: 'warning',
});
await bundle('./standin-worker.ts', '../out/autofix-standin.mjs');
await bundle('./scan.ts', '../out/autofix-scan.mjs');
await bundle('./apply.ts', '../out/autofix-apply.mjs');
await import(pathToFileURL(here('../out/autofix-scan.mjs')).href);
console.log('');
await import(pathToFileURL(here('../out/autofix-apply.mjs')).href);
