// The score chart: one point per analysis at its height, dates on the axis.

import { describe, expect, it } from 'vitest';
import { scoreChart } from '../../../web/history/chart';
import { DAY, T0 } from './fixtures';

const circles = (svg: string) => [...svg.matchAll(/<circle cx="([\d.]+)" cy="([\d.]+)"/g)].map(m => [Number(m[1]), Number(m[2])]);
const dates = (svg: string) => [...svg.matchAll(/<text x="[\d.]+" y="142" text-anchor="\w+">([^<]+)<\/text>/g)].map(m => m[1]);

describe('scoreChart', () => {
  it('puts each analysis at its score and time, dates under the first, the middle and the last', () => {
    const svg = scoreChart([{ at: T0, score: 0 }, { at: T0 + DAY, score: 50 }, { at: T0 + 4 * DAY, score: 100 }]);
    const pts = circles(svg);
    expect(pts.map(p => p[1])).toEqual([124, 68, 12]);
    // The second point sits a quarter of the way, as its day is a quarter of the span.
    expect((pts[1][0] - pts[0][0]) / (pts[2][0] - pts[0][0])).toBeCloseTo(0.25, 5);
    expect(dates(svg)).toEqual(['5.1.2026', '6.1.2026', '9.1.2026']);
  });

  it('spreads analyses evenly when time alone would put them on top of each other', () => {
    const pts = circles(scoreChart([{ at: T0, score: 10 }, { at: T0 + 60_000, score: 20 }, { at: T0 + 30 * DAY, score: 30 }]));
    expect(pts[1][0] - pts[0][0]).toBeCloseTo(pts[2][0] - pts[1][0], 5);
  });

  it('draws a single analysis in the middle, without a line', () => {
    const svg = scoreChart([{ at: T0, score: 70 }]);
    expect(circles(svg)).toHaveLength(1);
    expect(svg).not.toContain('polyline');
    expect(dates(svg)).toEqual(['5.1.2026']);
  });
});
