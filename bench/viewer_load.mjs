// Times a viewer page in headless Chromium: how soon it is ready to play after the navigation starts, when its seek checkpoints are all made, and how long seeks take end to end (the slider moved, the blocks drawn, the next frame shown).
//   node bench/viewer_load.mjs MODULES PAGE.html [RUNS]
import {launch, loadPuppeteer, openPage} from '../tests/viewer/browser.mjs';

const [modules, file, runsText] = process.argv.slice(2);
const runs = Number(runsText || 3);
const puppeteer = await loadPuppeteer(modules);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ready = [];
const checkpoints = [];
const seeks = [];
for (let run = 0; run < runs; ++run) {
  const {browser, close} = await launch(puppeteer);
  const {page, problems} = await openPage(browser, file);
  if (problems.length > 0) throw new Error(problems.join('; '));
  ready.push(await page.evaluate(() => window.diskcompactViewer.timings.ready));
  await page.waitForFunction(() => window.diskcompactViewer.timings.checkpoints !== undefined, {timeout: 120000, polling: 50});
  checkpoints.push(await page.evaluate(() => window.diskcompactViewer.timings.checkpoints));
  const steps = await page.evaluate(() => window.diskcompactViewer.steps);
  // The slider from one end to the other and back, and to places between.
  for (const target of [steps, 0, Math.floor(steps / 2), Math.floor(steps / 3) | 1, steps - 1, Math.floor(steps * 0.77)]) {
    seeks.push(await page.evaluate(async (to) => {
      const slider = document.getElementById('slider');
      const start = performance.now();
      slider.value = String(to);
      slider.dispatchEvent(new Event('input', {bubbles: true}));
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      if (window.diskcompactViewer.step !== to) throw new Error(`seek to ${to} ended at ${window.diskcompactViewer.step}`);
      return performance.now() - start;
    }, target));
  }
  await close();
}
console.log(`ready_ms ${median(ready).toFixed(0)} checkpoints_ms ${median(checkpoints).toFixed(0)} seek_median_ms ${median(seeks).toFixed(0)} seek_max_ms ${Math.max(...seeks).toFixed(0)} seeks ${seeks.length}`);
