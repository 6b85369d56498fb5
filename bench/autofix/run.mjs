// One command: node bench/autofix/run.mjs – bundles the TypeScript benchmark with esbuild into
// bench/out/ (inside the repository, so node_modules resolves) and runs it.
import { build } from 'esbuild';
import { fileURLToPath, pathToFileURL } from 'node:url';

const out = fileURLToPath(new URL('../out/autofix-scan.mjs', import.meta.url));
await build({
  entryPoints: [fileURLToPath(new URL('./scan.ts', import.meta.url))],
  bundle: true, platform: 'node', format: 'esm', target: 'node20', outfile: out,
  packages: 'external', logLevel: 'warning',
});
await import(pathToFileURL(out).href);
