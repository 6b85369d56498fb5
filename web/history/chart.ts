// The score over time as a small SVG: one point per analysis, a line through them, the dates
// on the axis. Markup from numbers and dates we format ourselves; a chart already on the page
// with as many points is moved instead, as re-parsing it was the larger part of a new entry's draw.

import { shortDate } from '../frame/format';

const W = 520;
const H = 150;
const PAD = { l: 30, r: 14, t: 12, b: 26 };
const DATE_Y = H - 8;

export interface ChartPoint {
  at: number;
  score: number;
}

const x0 = PAD.l;
const x1 = W - PAD.r;
const y = (score: number) => PAD.t + (1 - score / 100) * (H - PAD.t - PAD.b);

interface Geometry {
  /** Each point's position, as written into the markup. */
  xy: (readonly [string, string])[];
  line: string;
  /** The points with a date under them, and how the date is anchored (which follows from their number). */
  dates: { i: number; anchor: string }[];
}

function geometry(points: readonly ChartPoint[]): Geometry {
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

const tip = (p: ChartPoint) => `${shortDate(p.at)}: ${p.score} Punkte`;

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

function set(el: Element | null | undefined, name: string, value: string): void {
  if (el && el.getAttribute(name) !== value) el.setAttribute(name, value);
}

function text(el: Element | null | undefined, value: string): void {
  if (el && el.textContent !== value) el.textContent = value;
}

/**
 * Moves the chart drawn inside `host` to these points, so that it reads as `scoreChart(points)`
 * would; false (and nothing touched) when there is no chart with as many points to move.
 */
export function moveChart(host: Element, points: readonly ChartPoint[]): boolean {
  const svg = host.querySelector('svg.hist-chart');
  const dots = svg ? svg.querySelectorAll('circle') : [];
  if (!svg || dots.length !== points.length || points.length < 2) return false;
  const g = geometry(points);
  const dates = svg.querySelectorAll(`text[y="${DATE_Y}"]`);
  if (dates.length !== g.dates.length) return false;
  set(svg.querySelector('polyline'), 'points', g.line);
  points.forEach((p, i) => {
    set(dots[i], 'cx', g.xy[i][0]);
    set(dots[i], 'cy', g.xy[i][1]);
    set(dots[i], 'data-at', String(p.at));
    text(dots[i].querySelector('title'), tip(p));
  });
  g.dates.forEach(({ i }, k) => {
    set(dates[k], 'x', g.xy[i][0]);
    text(dates[k], shortDate(points[i].at));
  });
  return true;
}
