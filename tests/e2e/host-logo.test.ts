// The header logo in the real desktop host: the add-on script wraps the page's turning logo,
// and the wrapper takes the page's one cell, so one face shows at a time before, during and
// after the turn, always in the same place.
import { existsSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { appPage, hostBinary, launchHost, type Host } from './support/host';

type Face = { cls: string; x: number; y: number; opacity: number };
type Logo = { faces: Face[]; cy: number; cx: number; wrapped: boolean };

const sleep = (ms: number) => new Promise(r => setTimeout(r, ms));

const LOGO = `
  const logo = document.getElementById('kmLogo');
  const r = logo.getBoundingClientRect();
  const faces = Array.from(logo.querySelectorAll('img')).filter(im => im.getClientRects().length).map(im => {
    const b = im.getBoundingClientRect();
    return { cls: im.className, x: b.x + b.width / 2, y: b.y + b.height / 2, opacity: Number(getComputedStyle(im).opacity) };
  });
  return { faces, cy: r.y + r.height / 2, cx: r.x + r.width / 2, wrapped: !!logo.querySelector('.kml') };`;

let host: Host;

describe.skipIf(!existsSync(hostBinary))('header logo in the desktop host', () => {
  beforeAll(async () => {
    host = await launchHost();
    await appPage(host.session);
    // The add-on looks for a logo to wrap at start, after 0.8 s, 2.5 s and after each click.
    await host.session.exec(`document.body.click()`);
    await sleep(2800);
  });
  afterAll(() => host?.stop(true));

  const read = () => host.session.exec<Logo>(LOGO);
  const visible = (l: Logo) => l.faces.filter(f => f.opacity > 0.01).map(f => f.cls);
  const pointerTo = (origin: unknown, x = 0, y = 0) =>
    host.session.cmd('POST', '/actions', {
      actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', duration: 0, origin, x, y }] }],
    });

  it('at rest: two faces in one cell, centred in the logo, only the word mark shown', async () => {
    const l = await read();
    expect(l.wrapped).toBe(true);
    expect(l.faces.map(f => f.cls)).toEqual(['face word', 'face mark']);
    for (const f of l.faces) {
      expect(Math.abs(f.y - l.cy)).toBeLessThan(1);
      expect(Math.abs(f.x - l.cx)).toBeLessThan(1);
    }
    expect(visible(l)).toEqual(['face word']);
  });

  it('while turning and after it: one face at a time, in the same place', async () => {
    await pointerTo(await host.session.find('#kmLogo'));
    await sleep(500);
    const during = await read();
    await pointerTo('viewport', 300, 400);
    await sleep(1100);
    const after = await read();
    expect(visible(during)).toEqual(['face mark']);
    expect(visible(after)).toEqual(['face word']);
    for (const l of [during, after]) for (const f of l.faces) expect(Math.abs(f.y - l.cy)).toBeLessThan(1);
  });
});
