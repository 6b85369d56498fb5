// What the benchmark loads into the browser: the pure engine and nothing else.
import { extract } from '../../web/engine/extract';
import { runChecks } from '../../web/engine/checks';
import { scoreOf } from '../../web/engine/score';

(globalThis as Record<string, unknown>).engine = { extract, runChecks, scoreOf };
