// Moving the score chart already drawn to new points: with as many points only positions, dates
// and tooltips change, so nothing is parsed and no node is made – re-parsing the chart was the
// larger part of drawing the card after a new analysis.

import { shortDate } from '../frame/format';
import { DATE_Y, geometry, tip, type ChartPoint } from './chart';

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
  if (!svg || dots.length !== points.length) return false;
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
