// Points the page's requests for GitHub's API host at the stand-in: the page code keeps its
// constant GH, and only the host part of matching addresses is rewritten before fetch sees them.

import { GH } from '../../../web/autofix/github';

/** Routes fetch calls for GH to base; returns the function that undoes it. */
export function routeGitHub(base: string): () => void {
  const real = globalThis.fetch;
  globalThis.fetch = ((input: RequestInfo | URL, init?: RequestInit) => {
    const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
    return real(url.startsWith(GH + '/') ? base + url.slice(GH.length) : input, init);
  }) as typeof fetch;
  return () => {
    globalThis.fetch = real;
  };
}
