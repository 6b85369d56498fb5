import { bundle, run } from '../bundle.mjs';
await bundle('site/site-worker.ts', 'site-worker.mjs');
await bundle('site/_road.ts', '_road.mjs');
await run('_road.mjs');
