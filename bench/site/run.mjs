// One command: node bench/site/run.mjs – bundles the TypeScript benchmark into bench/out/ and runs it.
// Needs scripts/build.
import { bundle, run } from '../bundle.mjs';

await bundle('site/site-worker.ts', 'site-worker.mjs');
await bundle('site/dist-worker.ts', 'dist-worker.mjs');
await bundle('site/crawl.ts', 'site-crawl.mjs');
await run('site-crawl.mjs');
