// The application's page server on a thread of its own: it stands in for the desktop host,
// which forwards the page's requests to the service without sharing a thread with a test
// driver. Controlled by messages, like the site worker.

import { parentPort } from 'node:worker_threads';
import { serveDist, type DistServer } from '../../tests/e2e/support/serve-dist';

const port = parentPort!;
let server: DistServer | null = null;

port.on('message', async (m: { cmd: string; apiBase?: string; root?: string }) => {
  if (m.cmd === 'start') {
    server = await serveDist({ apiBase: m.apiBase, root: m.root });
    port.postMessage({ cmd: 'start', app: server.app, url: server.url });
  } else if (m.cmd === 'close') {
    await server?.close();
    port.postMessage({ cmd: 'close' });
    port.close();
  }
});
