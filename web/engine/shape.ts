// A small description language for outside JSON: each shape checks a value and returns a fresh
// copy holding only the fields it names, so nothing unknown (or a prototype trick) gets through.
// Pure: no DOM, no network.

export class Invalid extends Error {}

export type Shape<T = unknown> = (v: unknown, at: string) => T;

const fail = (at: string, what: string): never => {
  throw new Invalid(`${at}: ${what}`);
};

export const str = (max: number): Shape<string> => (v, at) => {
  if (typeof v !== 'string') return fail(at, 'kein Text');
  if (v.length > max) return fail(at, `Text länger als ${max} Zeichen`);
  return v;
};

export const num = (min = -Number.MAX_VALUE, max = Number.MAX_VALUE): Shape<number> => (v, at) => {
  if (typeof v !== 'number' || !Number.isFinite(v)) return fail(at, 'keine Zahl');
  if (v < min || v > max) return fail(at, `Zahl außerhalb ${min}–${max}`);
  return v;
};

export const int = (min: number, max: number): Shape<number> => (v, at) => {
  const n = num(min, max)(v, at);
  return Number.isInteger(n) ? n : fail(at, 'keine ganze Zahl');
};

export const bool: Shape<boolean> = (v, at) => (typeof v === 'boolean' ? v : fail(at, 'kein Ja/Nein-Wert'));

export const oneOf = <T extends string>(...values: T[]): Shape<T> => (v, at) =>
  (values as unknown[]).includes(v) ? (v as T) : fail(at, 'unbekannter Wert');

export const nul = <T>(s: Shape<T>): Shape<T | null> => (v, at) => (v === null ? null : s(v, at));

export const arr = <T>(of: Shape<T>, max: number): Shape<T[]> => (v, at) => {
  if (!Array.isArray(v)) return fail(at, 'keine Liste');
  if (v.length > max) return fail(at, `mehr als ${max} Einträge`);
  return v.map((x, i) => of(x, `${at}[${i}]`));
};

/** A fixed-length list such as a pair of numbers. */
export const tuple = <T>(of: Shape<T>, n: number): Shape<T[]> => (v, at) => {
  if (!Array.isArray(v) || v.length !== n) return fail(at, `keine Liste mit ${n} Einträgen`);
  return v.map((x, i) => of(x, `${at}[${i}]`));
};

const plain = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v);

type Fields = Record<string, Shape>;
type Out<F extends Fields> = { [K in keyof F]: ReturnType<F[K]> };

/** An object with exactly these fields; `optional` ones may be missing (and then stay missing). */
export const obj = <F extends Fields>(fields: F, optional: readonly (keyof F)[] = []): Shape<Out<F>> => (v, at) => {
  if (!plain(v)) return fail(at, 'kein Objekt');
  const out: Record<string, unknown> = {};
  for (const [k, s] of Object.entries(fields)) {
    const has = Object.prototype.hasOwnProperty.call(v, k);
    if (!has && optional.includes(k)) continue;
    out[k] = s(has ? v[k] : undefined, `${at}.${k}`);
  }
  return out as Out<F>;
};

/** An object used as a map: keys of at most `keyMax` characters, at most `max` of them. */
export const dict = <T>(of: Shape<T>, max: number, keyMax = 64): Shape<Record<string, T>> => (v, at) => {
  if (!plain(v)) return fail(at, 'kein Objekt');
  const keys = Object.keys(v);
  if (keys.length > max) return fail(at, `mehr als ${max} Einträge`);
  const out: Record<string, T> = {};
  for (const k of keys) {
    if (k.length > keyMax || k === '__proto__') return fail(at, 'ungültiger Name');
    out[k] = of(v[k], `${at}.${k}`);
  }
  return out;
};
