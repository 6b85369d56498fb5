// What both Auto-Fix benchmarks share: the page's facilities Node lacks (the HTML parser and
// local storage), the GitHub stand-in on a worker thread (standin-worker.ts), and the figures.

import { JSDOM } from 'jsdom';
import { Worker } from 'node:worker_threads';

const { window } = new JSDOM('', { url: 'http://orvix.localhost/' });
Object.assign(globalThis, { DOMParser: window.DOMParser, localStorage: window.localStorage });

export const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
export const f1 = (n: number) => n.toFixed(1);

/** Starts the stand-in with `pages` pages; `ask` sends one command and waits for its answer. */
export async function startStandin(pages: number) {
  const worker = new Worker(new URL('./autofix-standin.mjs', import.meta.url), { env: { ...process.env, BENCH_PAGES: String(pages) } });
  const replies: ((m: any) => void)[] = [];
  worker.on('message', m => replies.shift()?.(m));
  const ask = (cmd: string, more: object = {}) =>
    new Promise<any>(r => {
      replies.push(r);
      if (cmd !== 'ready') worker.postMessage({ cmd, ...more });
    });
  const base = (await ask('ready')).base as string;
  const close = async () => {
    worker.postMessage({ cmd: 'close' });
    await new Promise(r => worker.once('exit', r));
  };
  return { base, ask, close };
}
