// Times a viewer page in headless Chromium: how soon it is ready to play after the navigation starts, its longest task while it loads and when the window is resized, its heap once ready, when its seek checkpoints are all made, and how long seeks take end to end (the slider moved, the blocks drawn, the next frame shown).
//   node bench/viewer_load.mjs MODULES PAGE.html [RUNS]
import {launch, loadPuppeteer, openPage} from '../tests/viewer/browser.mjs';

const [modules, file, runsText] = process.argv.slice(2);
const runs = Number(runsText || 3);
const puppeteer = await loadPuppeteer(modules);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
// Every task over 50 ms, from the start of the page.
const watchLongTasks = () => {
  window.longTasks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.longTasks.push(entry.duration);
  }).observe({type: 'longtask', buffered: true});
};
const longest = (page) => page.evaluate(() => Math.max(0, ...window.longTasks.splice(0)));
const ready = [];
const loadTask = [];
const resizeTask = [];
const heap = [];
const checkpoints = [];
const seeks = [];
for (let run = 0; run < runs; ++run) {
  const {browser, close} = await launch(puppeteer);
  const {page, problems} = await openPage(browser, file, '', null, {beforeLoad: watchLongTasks});
  if (problems.length > 0) throw new Error(problems.join('; '));
  ready.push(await page.evaluate(() => window.diskcompactViewer.timings.ready));
  await page.waitForFunction(() => window.diskcompactViewer.timings.checkpoints !== undefined, {timeout: 120000, polling: 50});
  checkpoints.push(await page.evaluate(() => window.diskcompactViewer.timings.checkpoints));
  loadTask.push(await longest(page));
  const session = await page.createCDPSession();
  await session.send('HeapProfiler.collectGarbage');
  const usage = await session.send('Runtime.getHeapUsage');
  heap.push((usage.usedSize + (usage.backingStorageSize ?? 0)) / 2 ** 20);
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
  // A narrower window: the grid laid out again, at the step shown (a page
  // that does not count its layouts is given 10 s).
  await longest(page);
  const layouts = await page.evaluate(() => window.diskcompactViewer.layouts);
  await page.setViewport({width: 1000, height: 760});
  if (layouts === undefined) await new Promise((resolve) => setTimeout(resolve, 10000));
  else await page.waitForFunction((before) => window.diskcompactViewer.layouts > before, {timeout: 120000, polling: 50}, layouts);
  resizeTask.push(await longest(page));
  await close();
}
const ms = (values) => median(values).toFixed(0);
console.log(`ready_ms ${ms(ready)} load_longest_task_ms ${ms(loadTask)} resize_longest_task_ms ${ms(resizeTask)} heap_mib ${median(heap).toFixed(1)}` +
  ` checkpoints_ms ${ms(checkpoints)} seek_median_ms ${ms(seeks)} seek_max_ms ${Math.max(...seeks).toFixed(0)} seeks ${seeks.length}`);
