// Bundles a TypeScript benchmark for Node with esbuild into bench/out/ (inside the repository,
// so node_modules resolves) and runs it. Paths are relative to bench/.
import { build } from 'esbuild';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = (f) => fileURLToPath(new URL(f, import.meta.url));

export const bundle = (entry, out) => build({
  entryPoints: [here(entry)], bundle: true, platform: 'node', format: 'esm', target: 'node20',
  outfile: here('out/' + out), packages: 'external', logLevel: 'warning',
});

export const run = (out) => import(pathToFileURL(here('out/' + out)).href);
