// What the benchmark loads into the browser: the pure engine and nothing else.
import { extract } from '../../web/analysis/extract';
import { runChecks } from '../../web/analysis/checks';
import { scoreOf } from '../../web/analysis/score';

(globalThis as Record<string, unknown>).engine = { extract, runChecks, scoreOf };
