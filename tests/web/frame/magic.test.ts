// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import {
  addBurst, ambientSpark, burstSpark, canvasScale, logoTurn, MAGIC, magicEnv, orvixMagic, stepSparks, type Spark,
} from '../../../web/frame/magic';
import { loadPage } from './page';

const W = 200;
const H = 86; // a 34 px button plus 26 px on either side

const constant = (v: number) => () => v;
const spark = (over: Partial<Spark> = {}): Spark => ({ x: 50, y: 40, vx: 1, vy: -0.5, l: 1, d: 0.01, r: 1, ...over });
const alive = (n: number) => Array.from({ length: n }, () => spark());

describe('spark birth', () => {
  test('burst sparks leave the centre, thrown slightly upward', () => {
    const s = burstSpark(W, H, constant(0));
    expect(s).toMatchObject({ x: 100, y: 43, l: 1, d: 0.018, r: 1 });
    expect(s.vx).toBeCloseTo(1.5); // angle 0, slowest speed
    expect(s.vy).toBeCloseTo(-1);
    const fast = burstSpark(W, H, constant(0.999999));
    expect(Math.hypot(fast.vx, fast.vy + 1)).toBeLessThan(5);
    expect(fast.r).toBeLessThan(2.8);
  });

  test.each([0, 0.5, 0.999999])('ambient sparks rise inside the button (random %s)', v => {
    const s = ambientSpark(W, H, constant(v));
    expect(s.y).toBe(H - 44);
    expect(s.x).toBeGreaterThanOrEqual(30);
    expect(s.x).toBeLessThan(W - 30);
    expect(s.vy).toBeLessThanOrEqual(-0.25);
    expect(s.vy).toBeGreaterThan(-0.8);
    expect(Math.abs(s.vx)).toBeLessThanOrEqual(0.125);
    expect(s.r).toBeGreaterThanOrEqual(0.6);
    expect(s.r).toBeLessThan(1.8);
  });
});

describe('stepSparks', () => {
  test.each([
    // random draw, disabled, new ambient spark?
    [0.1, false, true],
    [0.1, true, true],
    [0.2, false, true],
    [0.2, true, false], // disabled buttons sparkle less: .12 instead of .3
    [0.3, false, false],
  ])('draw %s, disabled %s → new spark %s', (draw, disabled, born) => {
    const sparks: Spark[] = [];
    stepSparks(sparks, W, H, disabled, constant(draw));
    expect(sparks.length).toBe(born ? 1 : 0);
  });

  test('a burst ignores the ambient limit; ambient sparks wait until fewer than 26 live', () => {
    const sparks = alive(MAGIC.ambientLimit);
    addBurst(sparks, W, H, constant(0.5));
    expect(sparks).toHaveLength(66);
    for (const s of sparks) s.d = 0; // nobody dies
    stepSparks(sparks, W, H, false, constant(0));
    expect(sparks).toHaveLength(66);

    const few = alive(MAGIC.ambientLimit - 1);
    for (const s of few) s.d = 0;
    stepSparks(few, W, H, false, constant(0));
    expect(few).toHaveLength(MAGIC.ambientLimit);
  });

  test('moves, ages and removes a spark at life 0 or below', () => {
    const sparks = [spark({ l: 0.5, d: 0.5 }), spark({ l: 0.3, d: 0.1 }), spark({ l: 0.05, d: 0.2 })];
    const drawn: Spark[] = [];
    stepSparks(sparks, W, H, false, constant(0.99), s => drawn.push(s));
    expect(sparks).toHaveLength(1);
    expect(sparks[0].l).toBeCloseTo(0.2);
    expect(sparks[0]).toMatchObject({ x: 51, y: 39.5 });
    expect(drawn).toEqual(sparks);
  });

  test('only sparks larger than 1.5 fall back', () => {
    const small = spark({ r: 1.5, vy: -0.5 });
    const large = spark({ r: 1.6, vy: -0.5 });
    stepSparks([small, large], W, H, false, constant(0.99));
    expect(small.vy).toBe(-0.5);
    expect(large.vy).toBeCloseTo(-0.47);
  });

  test('each spark gets one of the two lavenders, chosen per frame', () => {
    const colours: string[] = [];
    stepSparks([spark()], W, H, false, constant(0.4), (_s, c) => colours.push(c));
    stepSparks([spark()], W, H, false, constant(0.6), (_s, c) => colours.push(c));
    expect(colours).toEqual(['#D4B5FE', '#B48AF7']);
  });
});

test.each([
  [3, 2],
  [2, 2],
  [1.5, 1.5],
  [undefined, 1],
  [0, 1],
])('pixel ratio %s draws at scale %s', (ratio, scale) => {
  expect(canvasScale(ratio)).toBe(scale);
});

describe('orvixMagic on the page', () => {
  const saved = { ...magicEnv };
  let frames: Array<() => void>;
  let ctx: Record<string, unknown> & { fill: ReturnType<typeof vi.fn> };

  beforeEach(() => {
    loadPage();
    frames = [];
    magicEnv.frame = cb => void frames.push(cb);
    magicEnv.random = constant(0.9); // no ambient sparks: only bursts show
    magicEnv.pixelRatio = () => 3;
    magicEnv.reducedMotion = () => false;
    ctx = { fill: vi.fn() };
    for (const m of ['clearRect', 'beginPath', 'arc', 'setTransform']) ctx[m] = vi.fn();
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(ctx as unknown as CanvasRenderingContext2D);
    vi.spyOn(HTMLCanvasElement.prototype, 'getBoundingClientRect').mockReturnValue({ width: W, height: H } as DOMRect);
  });
  afterEach(() => {
    Object.assign(magicEnv, saved);
    vi.restoreAllMocks();
  });

  const runFrame = () => {
    const due = frames;
    frames = [];
    for (const f of due) f();
  };

  test('decorates once: one canvas first in the wrapper, one loop, bitmap at ratio 2', () => {
    const btn = document.getElementById('goBtn')!;
    orvixMagic(btn);
    orvixMagic(btn);
    const canvases = btn.parentElement!.querySelectorAll('canvas');
    expect(canvases).toHaveLength(1);
    expect(btn.parentElement!.firstElementChild).toBe(canvases[0]);
    expect(btn.dataset.magic).toBe('1');
    expect(frames).toHaveLength(1);
    expect([canvases[0].width, canvases[0].height]).toEqual([W * 2, H * 2]);
  });

  test('a click bursts 40 sparks; the loop ends when the canvas leaves the document', () => {
    const btn = document.getElementById('serpBtn')!;
    orvixMagic(btn);
    btn.click();
    runFrame();
    expect(ctx.fill).toHaveBeenCalledTimes(40);
    btn.parentElement!.innerHTML = '<button class="mbtn">neu</button>';
    runFrame();
    expect(frames).toHaveLength(0);
  });

  test('out of sight the loop draws nothing and keeps its sparks; back in sight they move on', () => {
    let seen: (visible: boolean) => void = () => {};
    let stopped = 0;
    magicEnv.watchSeen = (_el, cb) => {
      seen = cb;
      return () => void stopped++;
    };
    const btn = document.getElementById('goBtn')!;
    orvixMagic(btn);
    seen(false);
    btn.click();
    runFrame();
    runFrame();
    expect(ctx.fill).not.toHaveBeenCalled();
    expect(frames).toHaveLength(1);
    seen(true);
    runFrame();
    expect(ctx.fill).toHaveBeenCalledTimes(40);
    btn.parentElement!.innerHTML = '<button class="mbtn">neu</button>';
    runFrame();
    expect(frames).toHaveLength(0);
    expect(stopped).toBe(1);
  });

  test('reduced motion: no loop, and a click draws nothing', () => {
    magicEnv.reducedMotion = () => true;
    const btn = document.getElementById('cmpBtn')!;
    orvixMagic(btn);
    btn.click();
    expect(frames).toHaveLength(0);
    expect(ctx.fill).not.toHaveBeenCalled();
  });

  test('a missing button is skipped', () => {
    expect(() => orvixMagic(null)).not.toThrow();
    expect(() => orvixMagic(document.getElementById('speedBtn'))).not.toThrow();
  });
});

describe('logo turn', () => {
  const saved = { ...magicEnv };
  beforeEach(loadPage);
  afterEach(() => {
    Object.assign(magicEnv, saved);
    vi.useRealTimers();
  });

  test('hover turns to the monogram, leaving turns back', () => {
    magicEnv.reducedMotion = () => false;
    const logo = document.getElementById('kmLogo')!;
    logoTurn(logo);
    logo.dispatchEvent(new MouseEvent('mouseleave'));
    expect(logo.className).toBe('logo km-logo'); // leaving without a turn does nothing
    logo.dispatchEvent(new MouseEvent('mouseenter'));
    expect([...logo.classList]).toContain('spin');
    logo.dispatchEvent(new MouseEvent('mouseleave'));
    expect([...logo.classList]).toEqual(['logo', 'km-logo', 'unspin']);
    logo.dispatchEvent(new MouseEvent('mouseenter'));
    expect([...logo.classList]).toEqual(['logo', 'km-logo', 'spin']);
  });

  test('a touch turns it and 1400 ms later back', () => {
    vi.useFakeTimers();
    magicEnv.reducedMotion = () => false;
    const logo = document.getElementById('kmLogo')!;
    logoTurn(logo);
    logo.dispatchEvent(new Event('touchstart'));
    expect(logo.classList.contains('spin')).toBe(true);
    vi.advanceTimersByTime(1399);
    expect(logo.classList.contains('spin')).toBe(true);
    vi.advanceTimersByTime(1);
    expect(logo.classList.contains('spin')).toBe(false);
    expect(logo.classList.contains('unspin')).toBe(true);
  });

  test('reduced motion installs nothing', () => {
    magicEnv.reducedMotion = () => true;
    const logo = document.getElementById('kmLogo')!;
    logoTurn(logo);
    logo.dispatchEvent(new MouseEvent('mouseenter'));
    logo.dispatchEvent(new Event('touchstart'));
    expect(logo.className).toBe('logo km-logo');
  });
});
