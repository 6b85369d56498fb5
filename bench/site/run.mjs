// One command: node bench/site/run.mjs – bundles the TypeScript benchmark with esbuild into
// bench/out/ (inside the repository, so node_modules resolves) and runs it. Needs scripts/build.
import { build } from 'esbuild';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = (f) => fileURLToPath(new URL(f, import.meta.url));
const bundle = (entry, out) => build({
  entryPoints: [here(entry)], bundle: true, platform: 'node', format: 'esm', target: 'node20',
  outfile: here(out), packages: 'external', logLevel: 'warning',
});
await bundle('./site-worker.ts', '../out/site-worker.mjs');
await bundle('./dist-worker.ts', '../out/dist-worker.mjs');
await bundle('./crawl.ts', '../out/site-crawl.mjs');
await import(pathToFileURL(here('../out/site-crawl.mjs')).href);
