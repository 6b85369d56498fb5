// A bounded set of concurrent asynchronous workers: the repository scan reads many files at
// once but keeps at most n requests in flight.

/**
 * Runs fn on every item with at most n runs at once and returns the results in item order.
 * The first failure fails the pool at once; workers then take no further items.
 */
export async function pool<T, R>(items: readonly T[], n: number, fn: (item: T, index: number) => Promise<R>): Promise<R[]> {
  const results = new Array<R>(items.length);
  let cursor = 0;
  let failed = false;
  const worker = async () => {
    while (!failed && cursor < items.length) {
      const i = cursor++;
      try {
        results[i] = await fn(items[i], i);
      } catch (e) {
        failed = true;
        throw e;
      }
    }
  };
  const count = Math.min(Math.max(1, Math.floor(n) || 1), items.length);
  await Promise.all(Array.from({ length: count }, worker));
  return results;
}
