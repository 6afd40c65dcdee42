// The viewer page on screens of any size, in the tests' browser (Chromium or Firefox, VIEWER_BROWSER, see browser.mjs): the window's grid in the screen's own pixels, as wide as the window and as tall as the controls leave, laid out again on a resize or a change of pixel density; a page made for a grid of its own shown scaled in whole screen pixels and saying so; the overview as wide as its section; the loading state, from which nothing moves when the page becomes ready; the page's memory (in Chromium, the one that reports its heap); a file numbered 2,147,483,646; and the dark theme.
//   VIEWER_BROWSER=chromium|firefox node screen_test.mjs MODULES PICTURE GRID_REFERENCE
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {mkdtempSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {launch, loadPuppeteer, openPage, suite} from './browser.mjs';
import {randomMap} from './maps.mjs';

const [modules, picture, reference] = process.argv.slice(2);
const work = mkdtempSync(join(tmpdir(), 'viewer-screen-'));

// The pages a check opened, closed after it whether it passed or not, so
// that a failure leaves no page behind to slow the next.
const opened = [];
async function open(...how) {
  const result = await openPage(browser, ...how);
  opened.push(result.page);
  return result;
}

const {check, finish} = suite({
  after: async () => {
    for (const page of opened.splice(0)) await page.close().catch(() => {});
  },
});

let made = 0;
function makePage(input, options) {
  const output = join(work, `page-${++made}.html`);
  execFileSync(picture, [...options, input, '-o', output], {stdio: ['ignore', 'ignore', 'pipe']});
  return output;
}
function mapOf(digits, seed) {
  const file = join(work, `map-${digits}-${seed}`);
  writeFileSync(file, randomMap(digits, seed));
  return file;
}

const viewer = (page) => page.evaluate(() => {
  const {grid, steps, step, layouts} = window.diskcompactViewer;
  return {...grid, steps, step, layouts};
});
const textOf = (page, id) => page.$eval(`#${id}`, (element) => element.textContent);
const shown = (page, id) => page.$eval(`#${id}`, (element) => element.checkVisibility());
const box = (page, id) => page.$eval(`#${id}`, (element) => {
  const {left, top, width, height, bottom} = element.getBoundingClientRect();
  return {left, top, width, height, bottom};
});

// The canvas's RGB bytes.
async function canvasRgb(page) {
  const encoded = await page.evaluate(() => {
    const canvas = document.getElementById('blocks');
    const rgba = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let text = '';
    for (let i = 0; i < rgba.length; i += 4) text += String.fromCharCode(rgba[i], rgba[i + 1], rgba[i + 2]);
    return btoa(text);
  });
  return Buffer.from(encoded, 'base64');
}

// The canvas at the first and the last step against the program's own bare
// animation of the same grid (its first and last frames).
async function sameAsAnimation(page, map, options) {
  const animation = join(work, `animation-${++made}.apng`);
  execFileSync(picture, ['--bare', '--map', '--format', 'apng', ...options, '--frames', '2', map, '-o', animation]);
  const frames = execFileSync(reference, ['apng', animation, '0', '1'], {maxBuffer: 1 << 30});
  const {steps, step} = await viewer(page);
  for (const [frame, s] of [[0, 0], [1, steps]]) {
    await page.evaluate((target) => window.diskcompactViewer.seek(target), s);
    const wanted = frames.subarray((frame * frames.length) / 2, ((frame + 1) * frames.length) / 2);
    assert.ok((await canvasRgb(page)).equals(wanted), `${options.join(' ')}: the canvas at step ${s} is the animation's frame`);
  }
  await page.evaluate((target) => window.diskcompactViewer.seek(target), step);
}

// The window's grid is in the screen's pixels, fills the section's width
// and leaves the controls in the window.
async function fillsTheWindow(page, how) {
  const grid = await viewer(page);
  const canvas = await page.$eval('#blocks', (c) => {
    const {width, height} = c.getBoundingClientRect();
    return [c.width, c.height, width - 2 * c.clientLeft, height - 2 * c.clientTop];
  });
  assert.deepEqual(canvas.slice(0, 2), [grid.width, grid.height], `${how}: the canvas is the grid`);
  assert.deepEqual(canvas.slice(2).map((css) => css * grid.ratio), [grid.width, grid.height], `${how}: a grid pixel a screen pixel`);
  const section = await page.$eval('#map-section', (element) => element.clientWidth);
  // Blocks of one pixel take every pixel across; larger ones leave less
  // than a block, unless every cell is in one row.
  const across = Math.floor((section - 2) * grid.ratio);
  assert.ok(grid.fits ? grid.perRow === grid.blocks || grid.width > across - grid.block : grid.width === across, `${how}: ${grid.width} of ${across} pixels across`);
  const inner = await page.evaluate(() => window.innerHeight);
  // Unless the map is down to its least height (120 CSS pixels).
  assert.ok((await box(page, 'controls')).bottom <= inner || grid.room[1] === Math.floor(120 * grid.ratio), `${how}: the controls are in the window`);
  return grid;
}

const puppeteer = await loadPuppeteer(modules);
const {browser, close} = await launch(puppeteer);
try {
  // More cells than a window has pixels, so that every grid blends.
  const large = mapOf(300000, 3);
  const largePage = makePage(large, ['--map']);
  await check('the window\'s grid is in the screen\'s pixels: twice the blocks across at twice the density', async () => {
    const across = [];
    for (const deviceScaleFactor of [1, 2]) {
      const {page, problems} = await open(largePage, '', {width: 900, height: 800, deviceScaleFactor});
      const grid = await fillsTheWindow(page, `density ${deviceScaleFactor}`);
      assert.equal(grid.fits, false);
      assert.equal(grid.ratio, deviceScaleFactor);
      across.push(grid.perRow);
      await sameAsAnimation(page, large, ['--width', String(grid.width), '--height', String(grid.height)]);
      assert.deepEqual(problems, []);
    }
    assert.equal(across[1], 2 * across[0], `blocks across: ${across}`);
  });

  await check('a resize or a change of density lays the grid out again, at the step shown', async () => {
    const {page, problems} = await open(largePage, '', {width: 1000, height: 800, deviceScaleFactor: 1});
    const before = await viewer(page);
    await page.evaluate((s) => window.diskcompactViewer.seek(s), Math.floor(before.steps / 3));
    // Chromium's emulated density fires no event of its own (a browser's
    // zoom changes the window's width too), so the width changes with it.
    for (const [viewport, how] of [[{width: 700, height: 1000, deviceScaleFactor: 1}, 'narrower'], [{width: 720, height: 1000, deviceScaleFactor: 2}, 'denser']]) {
      const {layouts} = await viewer(page);
      await page.setViewport(viewport);
      // A browser may change the window's density and its width in two
      // steps (Firefox does): wait for the layout made after both.
      await page.waitForFunction((n) => {
        const shown = window.diskcompactViewer;
        const ratio = window.devicePixelRatio;
        const section = document.getElementById('map-section').clientWidth;
        return shown.layouts > n && shown.grid.ratio === ratio && shown.grid.room[0] === Math.floor((section - 2) * ratio) &&
          document.getElementById('blocks').width === shown.grid.width;
      }, {timeout: 60000, polling: 100}, layouts).catch(() => assert.fail(`${how}: no new layout`));
      const grid = await fillsTheWindow(page, how);
      assert.equal(grid.ratio, viewport.deviceScaleFactor, how);
      assert.equal(grid.step, Math.floor(before.steps / 3), `${how}: the step stays`);
      await sameAsAnimation(page, large, ['--width', String(grid.width), '--height', String(grid.height)]);
    }
    assert.deepEqual(problems, []);
  });

  // A map that fits: its grid is as short as its rows, with nothing under it.
  const small = mapOf(2001, 9);
  await check('a map that fits takes the largest blocks the room allows, and no more height than its rows', async () => {
    const {page, problems} = await open(makePage(small, ['--map']), '', {width: 1280, height: 800, deviceScaleFactor: 1});
    const grid = await fillsTheWindow(page, '1280 x 800');
    assert.ok(grid.fits);
    const frame = await box(page, 'map-frame');
    const canvas = await box(page, 'blocks');
    assert.ok(frame.height - canvas.height < 1, 'the frame is the canvas\'s height');
    // The largest side whose blocks all fit in the room the page measured,
    // and that room is what the window leaves.
    const [across, down] = grid.room;
    const holds = (side) => Math.floor(across / side) * Math.floor(down / side) >= grid.blocks;
    assert.ok(holds(grid.block) && (grid.block === 16 || !holds(grid.block + 1)), `blocks of ${grid.block} in ${across} x ${down}`);
    const controls = await box(page, 'controls');
    const unused = 800 - controls.bottom - (down - (canvas.height - 2));
    assert.ok(unused >= 0 && unused < 50, `${unused} pixels under the controls beyond the room the map left`);
    assert.deepEqual(problems, []);
  });

  await check('a page made for a wider grid says it is scaled and draws its blocks in whole screen pixels', async () => {
    const options = ['--width', '2000', '--height', '200', '--block', '5'];
    for (const deviceScaleFactor of [1, 2]) {
      const {page, problems} = await open(makePage(small, ['--map', ...options]), '', {width: 900, height: 800, deviceScaleFactor});
      const grid = await viewer(page);
      const room = ((await page.$eval('#map-section', (element) => element.clientWidth)) - 2) * deviceScaleFactor;
      assert.equal(grid.shownBlock, Math.floor(room / grid.perRow), `density ${deviceScaleFactor}: the blocks shown`);
      assert.ok(grid.shownBlock < grid.block);
      const css = await page.$eval('#blocks', (c) => {
        const {width, height} = c.getBoundingClientRect();
        return [width - 2 * c.clientLeft, height - 2 * c.clientTop];
      });
      assert.deepEqual(css.map((n) => n * deviceScaleFactor), [grid.perRow * grid.shownBlock, grid.rows * grid.shownBlock], 'whole screen pixels a block');
      assert.ok(await shown(page, 'map-scale'));
      assert.match(await textOf(page, 'map-scale'), new RegExp(`^Shown scaled: .*2,000 × 200 pixels in blocks of 5.* ${grid.shownBlock} × ${grid.shownBlock} screen pixels`));
      await sameAsAnimation(page, small, options);
      assert.deepEqual(problems, []);
    }
    const {page} = await open(makePage(small, ['--map', '--width', '400', '--height', '300']), '', {width: 1000, height: 700, deviceScaleFactor: 1});
    assert.equal(await shown(page, 'map-scale'), false, 'a grid that fits is not said to be scaled');
  });

  await check('the overview is as wide as its section, drawn in blocks, and its caption tells its rows', async () => {
    const tiny = join(work, 'tiny');
    writeFileSync(tiny, '2333133121414131402');
    for (const [map, rowsWords] of [[tiny, /One row per printed line/], [large, /One row per [\d,.]+ printed lines \(512 of the [\d,]+\)/]]) {
      const {page, problems} = await open(makePage(map, ['--map']), '', {width: 1000, height: 700, deviceScaleFactor: 1});
      await page.$eval('#overview', (image) => image.decode());
      const [width, natural, rendering] = await page.$eval('#overview', (image) => [image.clientWidth, image.naturalWidth, getComputedStyle(image).imageRendering]);
      const section = await page.$eval('#overview-section', (element) => element.clientWidth);
      assert.ok(width >= 0.9 * section, `${width} of ${section} pixels wide (its own ${natural})`);
      assert.equal(rendering, 'pixelated');
      const caption = await textOf(page, 'overview-caption');
      assert.match(caption, /^Time runs down/);
      assert.match(caption, rowsWords);
      if (map === large) {
        const lines = Number(caption.match(/of the ([\d,]+)\)/)[1].replaceAll(',', ''));
        const per = Number(caption.match(/One row per ([\d,.]+) printed/)[1].replaceAll(',', ''));
        assert.ok(Math.abs(per - (lines - 1) / 511) <= 0.05, `${per} lines a row for ${lines} lines`);
      }
      assert.deepEqual(problems, []);
    }
  });

  // The state at DOMContentLoaded, when the page's script has begun but
  // is not done: it always lets the page paint before its work.
  const watchLoading = () => {
    document.addEventListener('DOMContentLoaded', () => {
      const controls = [...document.querySelectorAll('#controls button, #controls select, #controls input')];
      window.loadingSeen = {
        ready: document.documentElement.dataset.ready === 'true',
        controls: controls.length,
        disabled: controls.filter((c) => c.disabled).length,
        loading: document.getElementById('loading').checkVisibility(),
        boxes: window.boxesNow(),
        marker: document.getElementById('overview-marker').checkVisibility(),
      };
    });
    // Where the map and what lies below it are, and every layout shift
    // from the start (Chromium tells them).
    window.boxesNow = () => ['blocks', 'map-frame', 'inspect', 'controls', 'counters', 'legend-section', 'overview-section']
      .map((id) => `${id} ${JSON.stringify(document.getElementById(id).getBoundingClientRect())}`);
    window.shifts = [];
    if (PerformanceObserver.supportedEntryTypes.includes('layout-shift')) {
      new PerformanceObserver((list) => window.shifts.push(...list.getEntries().map((e) => e.value))).observe({type: 'layout-shift', buffered: true});
    }
  };
  const mid = mapOf(100000, 5);
  await check('a 100,000-digit page shows it loads, its controls disabled until ready, and nothing moves from its first paint, even read slowly', async () => {
    const midPage = makePage(mid, ['--map']);
    for (const viewport of [{width: 390, height: 844, deviceScaleFactor: 2}, {width: 1280, height: 800, deviceScaleFactor: 1}]) {
      const {page, problems: seenThere} = await open(midPage, '', viewport, {beforeLoad: watchLoading, slowdown: 40});
      const [before, after, shifts] = await page.evaluate(() => [window.loadingSeen.boxes, window.boxesNow(), window.shifts]);
      assert.deepEqual(after, before, `${viewport.width} x ${viewport.height}: where the map and what is below it lie, while loading and ready`);
      assert.deepEqual(shifts, [], `${viewport.width} x ${viewport.height}: layout shifts`);
      assert.deepEqual(seenThere, []);
    }
    const {page, problems} = await open(midPage, '', {width: 1280, height: 800, deviceScaleFactor: 1}, {beforeLoad: watchLoading});
    const seen = await page.evaluate(() => window.loadingSeen);
    assert.equal(seen.ready, false, 'not ready when its document is read');
    assert.ok(seen.controls >= 8 && seen.disabled === seen.controls, `${seen.disabled} of ${seen.controls} controls disabled before ready`);
    assert.equal(seen.loading, true, 'the loading state shown');
    const after = await page.$$eval('#controls button, #controls select, #controls input', (list) => list.filter((c) => c.disabled).length);
    assert.equal(after, 0, 'every control enabled once ready');
    assert.equal(await shown(page, 'loading'), false, 'the loading state gone once ready');
    assert.equal(seen.marker, false, 'no marker over the overview before its picture');
    await page.$eval('#overview', (image) => image.decode());
    await page.waitForFunction(() => document.getElementById('overview-marker').checkVisibility(), {timeout: 10000}).catch(() => assert.fail('no marker once the overview is shown'));
    assert.deepEqual(problems, []);
  });

  // The heap with what its arrays hold, after a collection, in Chromium
  // (Firefox has no protocol for it), once the checkpoints are made: on
  // the page above, and on one of 4,000,000 digits (19 million cells),
  // whose cells' share is larger than the fixed amount, so that a cost of
  // more than 2 bytes a cell shows.
  const huge = mapOf(4000000, 5);
  for (const [map, digits] of [[mid, '100,000'], [huge, '4,000,000']]) {
    await check(`a ${digits}-digit page holds at most 2 bytes a cell and a fixed amount`, async () => {
      const {page, problems} = await open(makePage(map, ['--map']), '', {width: 1280, height: 800, deviceScaleFactor: 1});
      const session = await page.createCDPSession().catch(() => null);
      if (session) {
        await page.waitForFunction(() => window.diskcompactViewer.timings.checkpoints !== undefined, {timeout: 120000, polling: 50});
        await session.send('HeapProfiler.collectGarbage');
        const usage = await session.send('Runtime.getHeapUsage');
        const bytes = usage.usedSize + (usage.backingStorageSize ?? 0);
        const cells = Number((await textOf(page, 'summary')).match(/^([\d,]+) cells/)[1].replaceAll(',', ''));
        const fixed = 24 * 2 ** 20;  // the page and a 1280 x 800 window's canvas and blocks
        assert.ok(bytes <= 2 * cells + fixed, `a heap of ${(bytes / 2 ** 20).toFixed(1)} MiB for ${cells} cells`);
        await session.detach();
      }
      assert.deepEqual(problems, []);
    });
  }

  await check('a file numbered 2,147,483,646: the page becomes ready and finds it', async () => {
    const trace = join(work, 'highest.trace');
    writeFileSync(trace, '[0 2147483646]\n[0 2147483646]\n');
    const {page, problems} = await open(makePage(trace, ['--format', 'html']));
    assert.match(await textOf(page, 'summary'), /^2 cells, files 0 to 2,147,483,646, 0 moves/);
    await page.type('#search-file', '2147483646');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.getElementById('search-result').textContent !== '');
    assert.match(await textOf(page, 'search-result'), /^file 2,147,483,646, 1 cell; in the layout cell 1; now cell 1/);
    assert.deepEqual(problems, []);
  });

  await check('a dark system theme darkens the page but not the map', async () => {
    const file = makePage(small, ['--map']);
    const looks = [];
    for (const scheme of ['light', 'dark']) {
      // A browser started in each scheme, since Firefox over WebDriver BiDi
      // cannot emulate it on a page.
      const themed = await launch(puppeteer, undefined, {colorScheme: scheme});
      const {page, problems} = await openPage(themed.browser, file, '', {width: 1000, height: 700, deviceScaleFactor: 1});
      const colours = await page.evaluate(() => {
        const luminance = (colour) => {
          const [r, g, b] = colour.match(/\d+(\.\d+)?/g).map(Number);
          return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
        };
        const of = (selector, property) => luminance(getComputedStyle(document.querySelector(selector))[property]);
        // Every button drawn alike, the Find button too.
        const look = (element) => ['backgroundColor', 'color', 'borderTopColor', 'borderTopLeftRadius'].map((p) => getComputedStyle(element)[p]).join(' ');
        const unlike = [...document.querySelectorAll('button')].filter((b) => look(b) !== look(document.getElementById('play'))).map((b) => b.textContent);
        return {page: of('html', 'backgroundColor'), ink: of('body', 'color'), button: of('#play', 'backgroundColor'), buttonInk: of('#play', 'color'), unlike};
      });
      assert.deepEqual(colours.unlike, [], `${scheme}: buttons unlike the others`);
      looks.push({scheme, colours, pixels: await canvasRgb(page)});
      assert.deepEqual(problems, [], scheme);
      await themed.close();
    }
    const [light, dark] = looks;
    assert.ok(light.colours.page > 0.8 && light.colours.ink < 0.3, JSON.stringify(light.colours));
    assert.ok(dark.colours.page < 0.15 && dark.colours.ink > 0.7 && dark.colours.button < 0.3 && dark.colours.buttonInk > 0.7, JSON.stringify(dark.colours));
    assert.ok(light.pixels.equals(dark.pixels), 'the map\'s colours are the same');
  });
} finally {
  await close();
  rmSync(work, {recursive: true, force: true});
}
finish();
