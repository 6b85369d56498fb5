// Placeholder until the comparison's measures land; the report's table reads them from there.
import type { Metric } from './report';
export const METRICS: readonly Metric[] = [];
