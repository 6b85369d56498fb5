// @vitest-environment jsdom
// Drawing a card by parts: a part that can move its nodes is moved instead of parsed.

import { describe, expect, it, vi } from 'vitest';
import { drawParts } from '../../../web/frame/parts';

describe('drawParts', () => {
  it('lets a part move its nodes, remembers the new markup, and parses it when it cannot move', () => {
    const h = document.createElement('section');
    let can = true;
    const move = vi.fn((w: HTMLElement) => {
      if (can) w.querySelector('p')!.textContent = 'drei';
      return can;
    });
    drawParts(h, [['a', '<p>zwei</p>', move]]);
    expect(move).not.toHaveBeenCalled(); // nothing drawn yet to move
    const p = h.querySelector('p');
    drawParts(h, [['a', '<p>drei</p>', move]]);
    expect([h.querySelector('p') === p, h.textContent, move.mock.calls.length]).toEqual([true, 'drei', 1]);
    drawParts(h, [['a', '<p>drei</p>', move]]);
    expect(move).toHaveBeenCalledTimes(1);

    can = false;
    drawParts(h, [['a', '<p>vier</p>', move]]);
    expect([h.querySelector('p') === p, h.textContent]).toEqual([false, 'vier']);
  });
});
