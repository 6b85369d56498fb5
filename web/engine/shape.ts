// A small description language for stored records: each shape checks a value and returns a fresh
// copy, and the record's type is read off its shape, so a record is declared once and what reads
// it back cannot drop what the type names. Fields a shape does not name (written by a newer
// version) are kept as they came; only a prototype trick is left out.
// Pure: no DOM, no network.

export class Invalid extends Error {}

export type Shape<T = unknown> = (v: unknown, at: string) => T;
/** A field that may be missing; missing (or undefined) it stays missing. */
export type Opt<T> = Shape<T> & { readonly optional: true };
/** The type a shape gives. */
export type Infer<S> = S extends Shape<infer T> ? T : never;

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

export const opt = <T>(s: Shape<T>): Opt<T> => Object.assign((v: unknown, at: string) => s(v, at), { optional: true as const });

export const arr = <T>(of: Shape<T>, max: number): Shape<T[]> => (v, at) => {
  if (!Array.isArray(v)) return fail(at, 'keine Liste');
  if (v.length > max) return fail(at, `mehr als ${max} Einträge`);
  return v.map((x, i) => of(x, `${at}[${i}]`));
};

/** Two values, such as points reached and points possible. */
export const pair = <T>(of: Shape<T>): Shape<[T, T]> => (v, at) => {
  if (!Array.isArray(v) || v.length !== 2) return fail(at, 'keine Liste mit 2 Einträgen');
  return [of(v[0], `${at}[0]`), of(v[1], `${at}[1]`)];
};

const plain = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v);

type Fields = Record<string, Shape>;
type OptionalKeys<F> = { [K in keyof F]: F[K] extends { readonly optional: true } ? K : never }[keyof F];
type Out<F extends Fields> = {
  [K in keyof F as K extends OptionalKeys<F> ? never : K]: Infer<F[K]>;
} & {
  [K in keyof F as K extends OptionalKeys<F> ? K : never]?: Infer<F[K]>;
};
type Flat<T> = { [K in keyof T]: T[K] } & {};

/** An object with these fields (those wrapped in `opt` may be missing), and whatever else it holds. */
export const obj = <F extends Fields>(fields: F): Shape<Flat<Out<F>>> => {
  const named = Object.entries(fields).map(([k, s]) => ({ k, s, optional: (s as Partial<Opt<unknown>>).optional === true }));
  const known = new Set(Object.keys(fields));
  return (v, at) => {
    if (!plain(v)) return fail(at, 'kein Objekt');
    const out: Record<string, unknown> = {};
    for (const { k, s, optional } of named) {
      const x = Object.prototype.hasOwnProperty.call(v, k) ? v[k] : undefined;
      if (x === undefined && optional) continue;
      out[k] = s(x, `${at}.${k}`);
    }
    // A newer version's fields: not read here, so kept as they are for the version that reads them.
    for (const k of Object.keys(v)) {
      if (!known.has(k) && k !== '__proto__' && v[k] !== undefined) out[k] = v[k];
    }
    return out as Flat<Out<F>>;
  };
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
