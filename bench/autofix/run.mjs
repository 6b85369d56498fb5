// One command: node bench/autofix/run.mjs – bundles the TypeScript benchmark into bench/out/ and runs it.
import { bundle, run } from '../bundle.mjs';

await bundle('autofix/standin-worker.ts', 'autofix-standin.mjs');
await bundle('autofix/scan.ts', 'autofix-scan.mjs');
await bundle('autofix/apply.ts', 'autofix-apply.mjs');
await run('autofix-scan.mjs');
console.log('');
await run('autofix-apply.mjs');
