// The two decorations: lavender sparks around every primary button in a `.magic` wrapper,
// and the header logo's turn from word mark to monogram. Both stay out under reduced motion.
// Motion is per displayed frame, not per elapsed time.

export interface Spark {
  x: number;
  y: number;
  vx: number;
  vy: number;
  l: number; // life, 1 → 0
  d: number; // life lost per frame
  r: number; // radius
}

export const MAGIC = {
  ambientLimit: 26,
  burst: 40,
  rateIdle: 0.3,
  rateDisabled: 0.12,
  maxScale: 2,
  colours: ['#D4B5FE', '#B48AF7'],
  glow: '#B48AF7',
} as const;

/** Where randomness, frames, pixel ratio and the motion preference come from; tests swap these. */
export const magicEnv = {
  random: (): number => Math.random(),
  frame: (cb: () => void): void => {
    requestAnimationFrame(cb);
  },
  pixelRatio: (): number | undefined => window.devicePixelRatio,
  reducedMotion: (): boolean => !!window.matchMedia?.('(prefers-reduced-motion: reduce)').matches,
  /** Calls `seen` whenever the element comes into or leaves the viewport; returns how to stop, or null without an observer. */
  watchSeen: (el: Element, seen: (visible: boolean) => void): (() => void) | null => {
    if (typeof IntersectionObserver !== 'function') return null;
    const io = new IntersectionObserver(entries => seen(entries[entries.length - 1].isIntersecting));
    io.observe(el);
    return () => io.disconnect();
  },
};

type Rand = () => number;
const between = (rnd: Rand, lo: number, hi: number) => lo + rnd() * (hi - lo);

/** A spark thrown from the centre, slightly upward. */
export function burstSpark(w: number, h: number, rnd: Rand): Spark {
  const a = between(rnd, 0, Math.PI * 2);
  const s = between(rnd, 1.5, 5);
  return { x: w / 2, y: h / 2, vx: Math.cos(a) * s, vy: Math.sin(a) * s - 1, l: 1, d: between(rnd, 0.018, 0.038), r: between(rnd, 1, 2.8) };
}

/** A spark rising out of the button, 18 px above its lower edge. */
export function ambientSpark(w: number, h: number, rnd: Rand): Spark {
  return {
    x: between(rnd, 30, w - 30),
    y: h - 44,
    vx: between(rnd, -0.125, 0.125),
    vy: -0.25 - rnd() * 0.55,
    l: 1,
    d: between(rnd, 0.006, 0.016),
    r: between(rnd, 0.6, 1.8),
  };
}

/** A click's burst: always all of it, whatever is alive. */
export function addBurst(sparks: Spark[], w: number, h: number, rnd: Rand): void {
  for (let i = 0; i < MAGIC.burst; i++) sparks.push(burstSpark(w, h, rnd));
}

/**
 * One frame of the system: maybe one new ambient spark, then every spark moves, ages and is
 * drawn or dropped. `draw` gets each surviving spark with its colour for this frame.
 */
export function stepSparks(
  sparks: Spark[],
  w: number,
  h: number,
  disabled: boolean,
  rnd: Rand,
  draw?: (s: Spark, colour: string) => void,
): void {
  if (sparks.length < MAGIC.ambientLimit && rnd() < (disabled ? MAGIC.rateDisabled : MAGIC.rateIdle)) {
    sparks.push(ambientSpark(w, h, rnd));
  }
  for (let i = sparks.length - 1; i >= 0; i--) {
    const s = sparks[i];
    s.x += s.vx;
    s.y += s.vy;
    if (s.r > 1.5) s.vy += 0.03; // only the larger sparks fall back
    s.l -= s.d;
    if (s.l <= 0) {
      sparks.splice(i, 1);
      continue;
    }
    const colour = rnd() < 0.5 ? MAGIC.colours[0] : MAGIC.colours[1];
    draw?.(s, colour);
  }
}

/** The canvas bitmap scale: the pixel ratio, 1 when unknown, never above 2. */
export function canvasScale(ratio: number | undefined): number {
  return Math.min(ratio && ratio > 0 ? ratio : 1, MAGIC.maxScale);
}

/** Decorates a primary button once; the loop ends when its canvas leaves the document. */
export function orvixMagic(el?: Element | null): void {
  if (!(el instanceof HTMLElement) || el.dataset.magic) return;
  const btn = el;
  btn.dataset.magic = '1';
  const wrap = btn.parentElement;
  if (!wrap) return;
  const canvas = document.createElement('canvas');
  canvas.setAttribute('aria-hidden', 'true');
  wrap.insertBefore(canvas, wrap.firstChild);
  const ctx = canvas.getContext('2d');

  let w = 0;
  let h = 0;
  const size = () => {
    const box = canvas.getBoundingClientRect();
    const scale = canvasScale(magicEnv.pixelRatio());
    w = box.width;
    h = box.height;
    canvas.width = Math.round(w * scale);
    canvas.height = Math.round(h * scale);
    ctx?.setTransform(scale, 0, 0, scale, 0, 0);
  };
  size();

  const reduced = magicEnv.reducedMotion();
  if (reduced || !ctx) return;

  const sparks: Spark[] = [];
  btn.addEventListener('click', () => addBurst(sparks, w, h, magicEnv.random));

  // A button first rendered in a hidden view has no size until it is shown.
  window.addEventListener('resize', size);
  const watcher = typeof ResizeObserver === 'function' ? new ResizeObserver(size) : null;
  watcher?.observe(wrap);
  // A button in a hidden view or scrolled out of sight draws nothing: the glow is costly to paint
  // every frame, and a page has several such buttons while a long site audit runs.
  let seen = true;
  const unwatch = magicEnv.watchSeen(canvas, visible => {
    seen = visible;
  });

  const paint = (s: Spark, colour: string) => {
    ctx.globalAlpha = s.l * 0.9;
    ctx.fillStyle = colour;
    ctx.beginPath();
    ctx.arc(s.x, s.y, s.r, 0, Math.PI * 2);
    ctx.fill();
  };
  const tick = () => {
    if (!canvas.isConnected) {
      window.removeEventListener('resize', size);
      watcher?.disconnect();
      unwatch?.();
      return;
    }
    if (!seen) {
      magicEnv.frame(tick);
      return;
    }
    ctx.clearRect(0, 0, w, h);
    ctx.shadowColor = MAGIC.glow;
    ctx.shadowBlur = 6;
    const disabled = (btn as HTMLButtonElement).disabled === true;
    stepSparks(sparks, w, h, disabled, magicEnv.random, paint);
    ctx.globalAlpha = 1;
    magicEnv.frame(tick);
  };
  magicEnv.frame(tick);
}

/** Turns the header logo on hover and touch: word mark → monogram and back. */
export function logoTurn(logo: HTMLElement | null = document.getElementById('kmLogo')): void {
  if (!logo || magicEnv.reducedMotion()) return;
  const restart = () => void logo.offsetWidth; // a style recalculation restarts the animation
  logo.addEventListener('mouseenter', () => {
    logo.classList.remove('unspin');
    logo.classList.add('spin');
  });
  logo.addEventListener('mouseleave', () => {
    if (!logo.classList.contains('spin')) return;
    logo.classList.remove('spin');
    restart();
    logo.classList.add('unspin');
  });
  logo.addEventListener(
    'touchstart',
    () => {
      logo.classList.remove('unspin', 'spin');
      restart();
      logo.classList.add('spin');
      setTimeout(() => {
        logo.classList.remove('spin');
        restart();
        logo.classList.add('unspin');
      }, 1400);
    },
    { passive: true },
  );
}
