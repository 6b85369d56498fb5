// The score over time as a small SVG: one point per analysis, a line through them, the dates
// on the axis. Markup only, from numbers and dates we format ourselves; chart-move.ts moves a
// drawn chart to new points by the same geometry.

import { shortDate } from '../frame/format';

const W = 520;
const H = 150;
const PAD = { l: 30, r: 14, t: 12, b: 26 };
/** The height of the dates under the axis; only they sit there. */
export const DATE_Y = H - 8;

export interface ChartPoint {
  at: number;
  score: number;
}

const x0 = PAD.l;
const x1 = W - PAD.r;
const y = (score: number) => PAD.t + (1 - score / 100) * (H - PAD.t - PAD.b);

export interface Geometry {
  /** Each point's position, as written into the markup. */
  xy: (readonly [string, string])[];
  line: string;
  /** The points with a date under them, and how the date is anchored (which follows from their number). */
  dates: { i: number; anchor: string }[];
}

/** Where each point, the line and the dates go; the markup and a moved chart both follow it. */
export function geometry(points: readonly ChartPoint[]): Geometry {
  const first = points[0]?.at ?? 0;
  const span = (points[points.length - 1]?.at ?? 0) - first;
  // Several analyses in a short time would sit on top of each other by time alone, so the
  // points are spread evenly when time would squeeze them.
  const byTime = span > 0 && points.every((p, i) => i === 0 || (p.at - points[i - 1].at) / span > 0.04);
  const x = (p: ChartPoint, i: number) =>
    points.length < 2 ? (x0 + x1) / 2 : byTime ? x0 + ((p.at - first) / span) * (x1 - x0) : x0 + (i / (points.length - 1)) * (x1 - x0);
  const xy = points.map((p, i) => [x(p, i).toFixed(1), y(p.score).toFixed(1)] as const);
  // Dates under the first and the last point, and under the middle one when there is room.
  const labelled = points.length > 2 ? [0, Math.floor((points.length - 1) / 2), points.length - 1] : points.map((_, i) => i);
  const dates = [...new Set(labelled)].map(i => ({
    i, anchor: points.length < 2 ? 'middle' : i === 0 ? 'start' : i === points.length - 1 ? 'end' : 'middle',
  }));
  return { xy, line: xy.map(([a, b]) => `${a},${b}`).join(' '), dates };
}

/** A point's tooltip. */
export const tip = (p: ChartPoint) => `${shortDate(p.at)}: ${p.score} Punkte`;

/** The chart for the points in time order; with a single point it stands in the middle. */
export function scoreChart(points: readonly ChartPoint[]): string {
  const g = geometry(points);
  const grid = [0, 50, 100].map(v =>
    `<line x1="${x0}" x2="${x1}" y1="${y(v)}" y2="${y(v)}" class="g"/><text x="${x0 - 6}" y="${y(v) + 3}" text-anchor="end">${v}</text>`).join('');
  const line = points.length > 1 ? `<polyline points="${g.line}" class="l"/>` : '';
  const dots = points.map((p, i) =>
    `<circle cx="${g.xy[i][0]}" cy="${g.xy[i][1]}" r="4" data-at="${p.at}"><title>${tip(p)}</title></circle>`).join('');
  const dates = g.dates.map(({ i, anchor }) =>
    `<text x="${g.xy[i][0]}" y="${DATE_Y}" text-anchor="${anchor}">${shortDate(points[i].at)}</text>`).join('');
  return `<svg class="hist-chart" viewBox="0 0 ${W} ${H}" role="img" aria-label="Punktzahl im Zeitverlauf">${grid}${line}${dots}${dates}</svg>`;
}
