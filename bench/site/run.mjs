// One command: node bench/site/run.mjs – bundles the TypeScript benchmark with esbuild into
// bench/out/ (inside the repository, so node_modules resolves) and runs it. Needs scripts/build.
import { build } from 'esbuild';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = (f) => fileURLToPath(new URL(f, import.meta.url));
await build({
  entryPoints: [here('./crawl.ts')], bundle: true, platform: 'node', format: 'esm', target: 'node20',
  outfile: here('../out/site-crawl.mjs'), packages: 'external', logLevel: 'warning',
});
await import(pathToFileURL(here('../out/site-crawl.mjs')).href);
