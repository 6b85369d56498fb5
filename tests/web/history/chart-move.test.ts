// @vitest-environment jsdom
// Moving a drawn score chart: it then reads exactly as the chart drawn anew for the new points.

import { describe, expect, it } from 'vitest';
import { scoreChart, type ChartPoint } from '../../../web/history/chart';
import { moveChart } from '../../../web/history/chart-move';
import { DAY, T0 } from './fixtures';

describe('moveChart', () => {
  const pts = (n: number, step = DAY, score = (i: number) => 40 + i) =>
    Array.from({ length: n }, (_, i): ChartPoint => ({ at: T0 + i * step, score: score(i) }));
  const drawn = (points: ChartPoint[]) => {
    const host = document.createElement('div');
    host.innerHTML = scoreChart(points);
    return host;
  };

  it.each<[string, ChartPoint[], ChartPoint[]]>([
    ['the oldest out, a new one in', pts(50), pts(51).slice(1)],
    ['other scores and a longer span', pts(3), pts(3, 5 * DAY, i => 90 - 30 * i)],
    ['from points spread evenly to points by time', pts(3, 60_000), pts(3)],
    ['a single analysis stored again after its speed test', pts(1), pts(1, 0, () => 90)],
  ])('moves the drawn chart so it reads as one drawn anew: %s', (_, from, to) => {
    const host = drawn(from);
    const svg = host.firstElementChild;
    expect(moveChart(host, to)).toBe(true);
    expect(host.firstElementChild).toBe(svg);
    expect(host.innerHTML).toBe(drawn(to).innerHTML);
  });

  it.each<[string, ChartPoint[], ChartPoint[]]>([
    ['a point more', pts(3), pts(4)],
    ['no chart yet', [], pts(2)],
  ])('leaves the chart alone with %s', (_, from, to) => {
    const host = drawn(from);
    const before = host.innerHTML;
    expect(moveChart(host, to)).toBe(false);
    expect(host.innerHTML).toBe(before);
  });
});
