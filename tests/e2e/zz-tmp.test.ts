import { it } from 'vitest';
import { rmSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { appPage, launchHost } from './support/host';
import { pdfWritten } from './support/pdf';
import { scenarioScript } from './report/print';
it('dbg', async () => {
  const f = '/tmp/wt14-dbg.pdf';
  const host = await launchHost({ env: { ORVIX_PRINT_PDF: f } });
  await appPage(host.session);
  const sc = await scenarioScript();
  console.log('V CSS', await host.session.exec("return [...document.styleSheets].map(s => [...s.cssRules].map(r => r.cssText).filter(t => t.includes('print')).join(' || ')).join(' | ');"));
  const variants = [
    sc + '; window.orvixReportScenario("hostile"); document.body.style.setProperty("background","#fff","important");',
    sc + '; window.orvixReportScenario("hostile"); document.documentElement.style.setProperty("background","#fff","important");',
  ];
  for (const [i, v] of variants.entries()) {
    rmSync(f, { force: true });
    await host.session.exec(v + ' window.print(); return 1;');
    await pdfWritten(f);
    execFileSync('pdftoppm', ['-png', '-r', '20', '-f', '1', '-l', '1', '-singlefile', f, `/tmp/wt14-v${i}`]);
    console.log('V', i, execFileSync('convert', [`/tmp/wt14-v${i}.png`, '-format', '%[pixel:p{2,2}] %[pixel:p{100,150}]', 'info:']).toString());
  }
  await host.stop(true);
});
