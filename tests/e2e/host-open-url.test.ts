// Addresses leaving the application go to the desktop's default handler. GIO
// ignores $BROWSER, so the test registers a fake handler in a temporary
// XDG_DATA_HOME/XDG_CONFIG_HOME and reads what it was started with.
import { existsSync } from 'node:fs';
import { mkdir, mkdtemp, readFile, writeFile, chmod } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { appPage, hostBinary, launchHost, type Host } from './support/host';

let host: Host;
let record = '';

async function opened(count: number): Promise<string[]> {
  for (let i = 0; i < 100; i++) {
    const lines = (await readFile(record, 'utf8').catch(() => '')).split('\n').filter(Boolean);
    if (lines.length >= count) return lines;
    await new Promise(r => setTimeout(r, 100));
  }
  return (await readFile(record, 'utf8').catch(() => '')).split('\n').filter(Boolean);
}

beforeAll(async () => {
  if (!existsSync(hostBinary)) return;
  const home = await mkdtemp(join(tmpdir(), 'orvix-host-'));
  record = join(home, 'opened.txt');
  const handler = join(home, 'fake-browser.sh');
  await writeFile(handler, `#!/bin/sh\nprintf '%s\\n' "$1" >> "${record}"\n`);
  await chmod(handler, 0o755);
  await mkdir(join(home, 'data/applications'), { recursive: true });
  await mkdir(join(home, 'config'), { recursive: true });
  const schemes = ['http', 'https', 'mailto', 'tel'].map(s => `x-scheme-handler/${s}`);
  await writeFile(
    join(home, 'data/applications/orvix-fake-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake\nExec=${handler} %u\nMimeType=${schemes.join(';')};\n`,
  );
  await writeFile(
    join(home, 'config/mimeapps.list'),
    `[Default Applications]\n${schemes.map(s => `${s}=orvix-fake-browser.desktop`).join('\n')}\n`,
  );
  host = await launchHost({ home });
  await appPage(host.session);
});

afterAll(async () => {
  await host?.stop(true);
});

describe.skipIf(!existsSync(hostBinary))('desktop host open-URL', () => {
  it('opens allowed addresses with the default handler and refuses other schemes', async () => {
    const call = (url: string) =>
      host.session.execAsync<string>(
        `const done = arguments[1];
         window.__orvixIpc.invoke('open_url', { url: arguments[0] }).then(v => done('ok ' + v), e => done('err ' + e));`,
        url,
      );
    expect(await call('https://example.com/a?b=1')).toBe('ok null');
    expect(await call('mailto:info@example.com')).toBe('ok null');
    expect(await call('file:///etc/passwd')).toMatch(/^err /);
    expect(await opened(2)).toEqual(['https://example.com/a?b=1', 'mailto:info@example.com']);
  });

  it('sends new windows and foreign main-frame pages to the browser and stays on the application', async () => {
    const before = (await opened(2)).length;
    await host.session.exec(`
      const a = document.createElement('a');
      a.href = 'https://example.org/blank'; a.target = '_blank'; a.id = 'probeLink'; a.textContent = 'x';
      a.style.cssText = 'position:fixed;top:0;left:0;z-index:99999;padding:20px;background:#fff';
      document.body.appendChild(a);`);
    await host.session.click(await host.session.find('#probeLink'));
    await host.session.exec(`window.open('https://example.org/popup')`);
    await host.session.exec(`setTimeout(() => { location.href = 'https://example.net/elsewhere'; }, 0)`);
    const lines = await opened(before + 3);
    expect(lines.slice(before).sort()).toEqual(
      ['https://example.net/elsewhere', 'https://example.org/blank', 'https://example.org/popup'],
    );
    await new Promise(r => setTimeout(r, 500));
    // Still the application document (not an error page, not a blank one), and still alive.
    expect(await host.session.exec('return [location.href, !!document.getElementById("probeLink")]')).toEqual([
      'http://orvix.localhost/orvix-ranking/index.html',
      true,
    ]);
  });
});
