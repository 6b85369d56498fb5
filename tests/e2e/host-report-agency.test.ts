// The settings card "Bericht" in the real desktop host: name, contact line and a logo file
// chosen in the file field; the logo is checked, kept across a restart and shown only in the report.

import { mkdtemp, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { mkdirSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { afterAll, describe, expect, it } from 'vitest';
import { appPage, launchHost, type ElementRef, type Host, type Session } from './support/host';

const SCREENS = fileURLToPath(new URL('./screens/', import.meta.url));
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
let host: Host | null = null;

async function type(s: Session, css: string, text: string): Promise<void> {
  const el: ElementRef = await s.find(css);
  await s.cmd('POST', `/element/${el[ELEMENT]}/clear`, {});
  await s.cmd('POST', `/element/${el[ELEMENT]}/value`, { text });
}

const toast = (s: Session) => s.until<string>(`!document.getElementById('toast').hidden && document.getElementById('toast').textContent`);

afterAll(async () => {
  await host?.stop(true);
});

describe('the settings card "Bericht" in the desktop host', () => {
  it('keeps name, contact and a checked logo, refuses a file that is no image, and shows the logo nowhere on the page', async () => {
    const dir = await mkdtemp(join(tmpdir(), 'orvix-logo-'));
    const png = join(dir, 'logo.png');
    execFileSync('convert', ['-size', '120x40', 'xc:#1b7f3a', png]);
    const fake = join(dir, 'kein-bild.png');
    await writeFile(fake, '<html><body>kein Bild</body></html>');
    host = await launchHost();
    const s = host.session;
    await appPage(s);
    await s.click(await s.find('[data-tab="settings"]'));
    await type(s, '#rpName', 'Webagentur Muster\uE004');
    expect(await toast(s)).toBe('Gespeichert.');
    await type(s, '#rpContact', 'muster-web.de · 0521 987654\uE004');

    await s.exec(`document.getElementById('toast').hidden = true;`);
    await type(s, '#rpLogo', fake);
    expect(await toast(s)).toBe('Das ist kein PNG-, JPEG- oder SVG-Bild.');
    expect(await s.exec<string>(`return document.getElementById('rpLogoState').textContent;`)).toBe('Kein Logo hinterlegt.');
    await s.exec(`document.getElementById('toast').hidden = true;`);
    await type(s, '#rpLogo', png);
    expect(await toast(s)).toBe('Logo gespeichert – es erscheint nur im PDF-Bericht.');
    expect(await s.exec<string>(`return document.getElementById('rpLogoState').textContent;`)).toMatch(/^Logo hinterlegt \(PNG, 1 KB\)\.$/);
    // Nowhere on the application page but in the report.
    const logoShown = `const logo = JSON.parse(localStorage.getItem('or.rpLogo'));
      return [logo.startsWith('data:image/png;base64,'), [...document.querySelectorAll('img')].filter(i => i.getAttribute('src') === logo).map(i => i.closest('#report') ? 'report' : 'page')];`;
    expect(await s.exec(logoShown)).toEqual([true, []]);
    mkdirSync(SCREENS, { recursive: true });
    await writeFile(join(SCREENS, 'host-settings-bericht.png'), await s.screenshot());

    // After a restart the card and the report have them.
    const home = host.home;
    await host.stop();
    host = await launchHost({ home });
    const t = host.session;
    await appPage(t);
    expect(await t.exec<string[]>(`return [document.getElementById('rpName').value, document.getElementById('rpContact').value, document.getElementById('rpLogoState').textContent];`))
      .toEqual(['Webagentur Muster', 'muster-web.de · 0521 987654', 'Logo hinterlegt (PNG, 1 KB).']);
  });
});
