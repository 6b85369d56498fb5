import { defineConfig } from 'vitest/config';

// Two projects: fast unit tests (Node + jsdom) and end-to-end tests that drive real
// engines (headless Chromium, the desktop host under Xvfb) and need the built dist/.
export default defineConfig({
  test: {
    projects: [
      {
        test: {
          name: 'unit',
          include: ['tests/web/**/*.test.ts', 'shell/tests/**/*.test.ts', 'service/tests/**/*.test.ts'],
          environment: 'node',
        },
      },
      {
        test: {
          name: 'e2e',
          include: ['tests/e2e/**/*.test.ts'],
          environment: 'node',
          testTimeout: 60_000,
          hookTimeout: 120_000,
          // One file at a time: real browsers and the host share two cores.
          pool: 'forks',
          poolOptions: { forks: { singleFork: true } },
        },
      },
    ],
  },
});
