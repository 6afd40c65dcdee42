// Times a viewer page in headless Chromium or Firefox: how soon it is ready to play after the navigation starts, its longest task while it loads and when the window is resized, its heap once ready (Chromium only), when its seek checkpoints are all made, and how long seeks take end to end (the slider moved, the blocks drawn, the next frame shown).
//   node bench/viewer_load.mjs MODULES PAGE.html [RUNS [chromium|firefox]]
import {browserPath, engines, launch, loadPuppeteer, openPage} from '../tests/viewer/browser.mjs';

const [modules, file, runsText, engine = 'chromium'] = process.argv.slice(2);
if (!engines.includes(engine)) throw new Error(`engine ${engine}: not one of ${engines.join(', ')}`);
const runs = Number(runsText || 3);
const puppeteer = await loadPuppeteer(modules);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The longest task, the same way in both engines (Firefox has no
// 'longtask' entries): a message posted to itself again and again from
// before the page's first script, and the longest time between two of
// them since it was last asked. It is stopped over the seeks: Firefox
// puts off its frames while such messages keep coming, by 50 to 140 ms a
// seek.
const watchTasks = () => {
  const tasks = {longest: 0, last: performance.now(), stopped: false};
  window.benchTasks = tasks;
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    const now = performance.now();
    tasks.longest = Math.max(tasks.longest, now - tasks.last);
    tasks.last = now;
    if (!tasks.stopped) channel.port2.postMessage(0);
  };
  tasks.start = () => {
    tasks.stopped = false;
    tasks.last = performance.now();
    channel.port2.postMessage(0);
  };
  channel.port2.postMessage(0);
};
const longest = (page, stop = false) => page.evaluate((stopNow) => {
  const tasks = window.benchTasks;
  const value = tasks.longest;
  tasks.longest = 0;
  tasks.stopped = stopNow;
  return value;
}, stop);
const watchAgain = (page) => page.evaluate(() => window.benchTasks.start());

const ready = [];
const loadTask = [];
const resizeTask = [];
const heap = [];
const checkpoints = [];
const seeks = [];
for (let run = 0; run < runs; ++run) {
  const {browser, close} = await launch(puppeteer, engine);
  const {page, problems} = await openPage(browser, file, '', null, {beforeLoad: watchTasks});
  if (problems.length > 0) throw new Error(problems.join('; '));
  ready.push(await page.evaluate(() => window.diskcompactViewer.timings.ready));
  await page.waitForFunction(() => window.diskcompactViewer.timings.checkpoints !== undefined, {timeout: 120000, polling: 50});
  checkpoints.push(await page.evaluate(() => window.diskcompactViewer.timings.checkpoints));
  loadTask.push(await longest(page, true));
  // The heap needs Chromium's own protocol, which Firefox has not.
  if (engine === 'chromium') {
    const session = await page.createCDPSession();
    await session.send('HeapProfiler.collectGarbage');
    const usage = await session.send('Runtime.getHeapUsage');
    heap.push((usage.usedSize + (usage.backingStorageSize ?? 0)) / 2 ** 20);
  }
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
  await watchAgain(page);
  const layouts = await page.evaluate(() => window.diskcompactViewer.layouts);
  await page.setViewport({width: 1000, height: 760});
  if (layouts === undefined) await new Promise((resolve) => setTimeout(resolve, 10000));
  else await page.waitForFunction((before) => window.diskcompactViewer.layouts > before, {timeout: 120000, polling: 50}, layouts);
  resizeTask.push(await longest(page, true));
  if (problems.length > 0) throw new Error(problems.join('; '));
  await close();
}
const ms = (values) => median(values).toFixed(0);
console.log(`${engine} ${browserPath(engine)}: ready_ms ${ms(ready)} load_longest_task_ms ${ms(loadTask)} resize_longest_task_ms ${ms(resizeTask)}` +
  ` heap_mib ${heap.length > 0 ? median(heap).toFixed(1) : '-'} checkpoints_ms ${ms(checkpoints)} seek_median_ms ${ms(seeks)} seek_max_ms ${Math.max(...seeks).toFixed(0)} seeks ${seeks.length}`);
