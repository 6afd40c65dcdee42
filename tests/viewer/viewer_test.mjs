// The viewer page in headless Chromium or Firefox (VIEWER_BROWSER, see browser.mjs): its block map equals the plain reference grid at chosen steps, its controls, keys, slider, address, inspection and search do what they say, and no page loads anything or reports an error; and the browser's own decoder reads the program's animation with the frames and pixels the plain grid gives.
//   VIEWER_BROWSER=chromium|firefox node viewer_test.mjs MODULES PICTURE GRID_REFERENCE EXAMPLES
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync, existsSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {launch, loadPuppeteer, openPage, suite} from './browser.mjs';
import {randomMap, stepLines} from './maps.mjs';

const [modules, picture, reference, examples] = process.argv.slice(2);
const work = mkdtempSync(join(tmpdir(), 'viewer-test-'));
const {check, checkNoProblems, finish} = suite();

const cellCount = (trace) => readFileSync(trace, 'utf8').split('\n', 1)[0].split(' ').length;
const lineCount = (trace) => readFileSync(trace, 'utf8').trimEnd().split('\n').length;

function makePage(input, output, options) {
  execFileSync(picture, [...options, input, '-o', output], {stdio: ['ignore', 'ignore', 'pipe']});
  return output;
}

async function canvasPixels(page) {
  const encoded = await page.evaluate(() => {
    const canvas = document.getElementById('blocks');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const rgb = new Uint8Array((data.length / 4) * 3);
    for (let i = 0, j = 0; i < data.length; i += 4, j += 3) {
      rgb[j] = data[i];
      rgb[j + 1] = data[i + 1];
      rgb[j + 2] = data[i + 2];
    }
    let text = '';
    for (let i = 0; i < rgb.length; i += 0x8000) text += String.fromCharCode(...rgb.subarray(i, i + 0x8000));
    return {pixels: btoa(text), width: canvas.width, height: canvas.height};
  });
  return {...encoded, pixels: Buffer.from(encoded.pixels, 'base64')};
}

function firstDifference(a, b, width) {
  for (let i = 0; i < Math.min(a.length, b.length); ++i) {
    if (a[i] !== b[i]) {
      const pixel = Math.floor(i / 3);
      return `pixel (${pixel % width}, ${Math.floor(pixel / width)}) differs`;
    }
  }
  return `sizes ${a.length} and ${b.length}`;
}

const gridOf = async (page) => page.evaluate(() => window.diskcompactViewer.grid);
const stepOf = async (page) => page.evaluate(() => window.diskcompactViewer.step);
const textOf = async (page, id) => page.$eval(`#${id}`, (element) => element.textContent);
const settle = (ms = 50) => new Promise((resolve) => setTimeout(resolve, ms));
// What the page does on a timer (writing the address, following it,
// playing) is waited for, however busy the machine.
const until = (page, test, ...args) => page.waitForFunction(test, {timeout: 30000, polling: 'raf'}, ...args);
const format = (n) => n.toLocaleString('en-US');

// The page's pixels at steps 0, 1, the middle and the last, against the
// frames of the program's bare animation of the same grid (one frame a step)
// and against the plain grid drawn from the literal pass.
let animations = 0;
async function checkPixels(page, mapFile, width, height, block, stepCount) {
  const chosen = [...new Set([0, Math.min(1, stepCount), Math.floor(stepCount / 2) | 1, stepCount])].filter((s) => s <= stepCount);
  const animation = join(work, `animation-${++animations}.apng`);
  execFileSync(picture, ['--bare', '--map', '--format', 'apng', '--width', String(width), '--height', String(height), ...(block ? ['--block', String(block)] : []), '--frames', String(stepCount + 1), mapFile, '-o', animation]);
  const references = {
    'the animation': execFileSync(reference, ['apng', animation, ...chosen.map(String)], {maxBuffer: 1 << 30}),
    'the plain grid': execFileSync(reference, [mapFile, String(width), String(height), String(block), ...chosen.map(String)], {maxBuffer: 1 << 30}),
  };
  for (const [i, s] of chosen.entries()) {
    await page.evaluate((target) => window.diskcompactViewer.seek(target), s);
    assert.equal(await stepOf(page), s);
    const shown = await canvasPixels(page);
    for (const [name, expected] of Object.entries(references)) {
      const size = expected.length / chosen.length;
      const wanted = expected.subarray(i * size, (i + 1) * size);
      assert.ok(shown.pixels.equals(wanted), `step ${s} against ${name}: ${firstDifference(shown.pixels, wanted, shown.width)}`);
    }
  }
  return chosen;
}

const puppeteer = await loadPuppeteer(modules);
const {browser, close, engine, problems: allProblems} = await launch(puppeteer);
const engineName = {chromium: 'Chromium', firefox: 'Firefox'}[engine];
console.log(`in ${engineName} ${await browser.version()}`);

// The program's animation as the browser's own decoder reads it: the track,
// and the chosen frames' pixels drawn onto a canvas. The page is an empty
// local file, since ImageDecoder exists only in a secure context, which
// about:blank and data: pages are not.
async function decodeInBrowser(file, frames) {
  const blank = join(work, 'decoder.html');
  writeFileSync(blank, '<!doctype html><html data-ready="true"><meta charset="utf-8"><title>decoder</title></html>\n');
  const {page, problems} = await openPage(browser, blank);
  const decoded = await page.evaluate(async (base64, chosen) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const decoder = new ImageDecoder({data: bytes, type: 'image/png'});
    await decoder.tracks.ready;
    await decoder.completed;
    const track = decoder.tracks.selectedTrack;
    const result = {animated: track.animated, frameCount: track.frameCount, repetitionCount: String(track.repetitionCount), frames: []};
    for (const frameIndex of chosen) {
      if (frameIndex >= track.frameCount) break;
      const {image} = await decoder.decode({frameIndex});
      const canvas = new OffscreenCanvas(image.displayWidth, image.displayHeight);
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      image.close();
      const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
      let text = '';
      for (let i = 0; i < data.length; i += 4) text += String.fromCharCode(data[i], data[i + 1], data[i + 2]);
      result.frames.push({width: canvas.width, pixels: btoa(text)});
    }
    decoder.close();
    return result;
  }, readFileSync(file).toString('base64'), frames);
  await page.close();
  return {...decoded, problems, frames: decoded.frames.map((f) => ({...f, pixels: Buffer.from(f.pixels, 'base64')}))};
}

try {
  const maps = [];
  for (const name of readdirSync(examples).sort()) {
    if (existsSync(join(examples, name, 'test'))) maps.push({name, file: join(examples, name, 'test'), options: [['--width', '64', '--height', '64'], ['--block', '5', '--width', '21', '--height', '30']]});
  }
  const random = join(work, 'random-301');
  writeFileSync(random, randomMap(301, 7));
  maps.push({name: 'random-301', file: random, options: [['--width', '200', '--height', '120'], ['--width', '37', '--height', '20'], ['--block', '3', '--width', '90', '--height', '31']]});
  const blended = join(work, 'random-700');
  writeFileSync(blended, randomMap(700, 11) + '\n');
  maps.push({name: 'random-700', file: blended, options: [['--width', '40', '--height', '30'], ['--block', '4', '--width', '123', '--height', '81'], ['--height', '50']]});
  // Files of no cells between the others, which the page counts rather than lists.
  const sparse = join(work, 'empty-files');
  writeFileSync(sparse, randomMap(120, 5).replace(/(.{7})/g, `$1${'0'.repeat(12)}`));
  maps.push({name: 'empty-files', file: sparse, options: [['--width', '48', '--height', '40'], ['--block', '2', '--width', '30', '--height', '44']]});

  for (const map of maps) {
    const trace = join(work, `${map.name}.trace`);
    writeFileSync(trace, execFileSync(reference, [map.file, 'trace'], {maxBuffer: 1 << 30}));
    const {steps} = stepLines(readFileSync(trace, 'utf8'));
    for (const [n, options] of map.options.entries()) {
      await check(`${map.name} ${options.join(' ')}: the same page from the map and the trace, and the animation's pixels`, async () => {
        const fromMap = makePage(map.file, join(work, `${map.name}-${n}-map.html`), ['--map', ...options]);
        const fromTrace = makePage(trace, join(work, `${map.name}-${n}-trace.html`), ['--format', 'html', ...options]);
        assert.ok(readFileSync(fromMap).equals(readFileSync(fromTrace)), 'the pages differ');
        const {page, problems} = await openPage(browser, fromMap);
        const stepCount = await page.evaluate(() => window.diskcompactViewer.steps);
        assert.equal(stepCount, steps.length - 1, 'the steps of the trace');
        const overview = await page.$eval('#overview', (image) => image.decode().then(() => [image.naturalWidth, image.naturalHeight]));
        assert.deepEqual(overview, [Math.min(1024, cellCount(trace)), Math.min(512, lineCount(trace))], 'the overview decodes at its size');
        const value = (name, fallback) => (options.includes(name) ? Number(options[options.indexOf(name) + 1]) : fallback);
        await checkPixels(page, map.file, value('--width', 960), value('--height', 540), value('--block', 0), stepCount);
        assert.deepEqual(problems, []);
        await page.close();
      });
    }
  }

  // The browser's decoder reads the animation as animated, with a frame for
  // each step (2M + 1) or the --frames it was cut to, and its first, a
  // middle and its last frame are the plain grid at the steps they show.
  const decodedCases = [
    {map: maps.find((m) => m.name === 'several-lines'), options: ['--width', '64', '--height', '64']},
    {map: maps.find((m) => m.name === 'random-301'), options: ['--block', '3', '--width', '90', '--height', '31', '--frames', '7']},
    {map: maps.find((m) => m.name === 'random-700'), options: ['--width', '40', '--height', '30']},
  ];
  for (const [n, {map, options}] of decodedCases.entries()) {
    await check(`${map.name} ${options.join(' ')}: ${engineName} decodes the animation's frames`, async () => {
      const value = (name, fallback) => (options.includes(name) ? Number(options[options.indexOf(name) + 1]) : fallback);
      const stepCount = stepLines(readFileSync(join(work, `${map.name}.trace`), 'utf8')).steps.length - 1;
      const frameCount = Math.min(stepCount + 1, value('--frames', 3000));
      const animation = join(work, `decoded-${n}.apng`);
      execFileSync(picture, ['--bare', '--map', '--format', 'apng', ...options, map.file, '-o', animation]);
      const frames = [...new Set([0, Math.floor(frameCount / 2), frameCount - 1])];
      const shown = frames.map((f) => Math.floor((f * stepCount) / (frameCount - 1)));
      const decoded = await decodeInBrowser(animation, frames);
      assert.deepEqual(decoded.problems, []);
      assert.equal(decoded.animated, true, 'animated');
      assert.equal(decoded.frameCount, frameCount, 'frames');
      assert.equal(decoded.repetitionCount, 'Infinity', 'plays forever');
      assert.equal(decoded.frames.length, frames.length, 'frames decoded');
      const expected = execFileSync(reference, [map.file, String(value('--width', 960)), String(value('--height', 540)), String(value('--block', 0)), ...shown.map(String)], {maxBuffer: 1 << 30});
      const size = expected.length / frames.length;
      for (const [i, frame] of decoded.frames.entries()) {
        const wanted = expected.subarray(i * size, (i + 1) * size);
        assert.ok(frame.pixels.equals(wanted), `frame ${frames[i]} against the plain grid at step ${shown[i]}: ${firstDifference(frame.pixels, wanted, frame.width)}`);
      }
    });
  }

  // A labelled animation, its counter's line redrawn in every frame beside
  // the blocks, decodes in the browser as the tests' reader composites it.
  await check(`random-301 labelled: ${engineName} decodes the frames as the tests' reader does`, async () => {
    const map = maps.find((m) => m.name === 'random-301');
    const animation = join(work, 'labelled.apng');
    execFileSync(picture, ['--map', '--format', 'apng', '--frames', '40', map.file, '-o', animation]);
    const frames = [0, 1, 2, 20, 39];
    const decoded = await decodeInBrowser(animation, frames);
    assert.deepEqual(decoded.problems, []);
    assert.equal(decoded.frameCount, 40, 'frames');
    const expected = execFileSync(reference, ['apng', animation, ...frames.map(String)], {maxBuffer: 1 << 30});
    const size = expected.length / frames.length;
    for (const [i, frame] of decoded.frames.entries()) {
      const wanted = expected.subarray(i * size, (i + 1) * size);
      assert.ok(frame.pixels.equals(wanted), `frame ${frames[i]}: ${firstDifference(frame.pixels, wanted, frame.width)}`);
    }
  });

  // The window chooses the grid when no size is given.
  const mid = join(work, 'random-1200');
  writeFileSync(mid, randomMap(1200, 3));
  const knownTrace = readFileSync(join(work, 'random-301.trace'), 'utf8');
  await check('a grid the window chooses, at two window sizes', async () => {
    const file = makePage(mid, join(work, 'window.html'), ['--map']);
    for (const viewport of [{width: 1280, height: 900}, {width: 420, height: 700}]) {
      const {page, problems} = await openPage(browser, file, '', viewport);
      const grid = await gridOf(page);
      const size = await page.$eval('#blocks', (c) => [c.width, c.height]);
      assert.deepEqual(size, [grid.width, grid.height]);
      const stepCount = await page.evaluate(() => window.diskcompactViewer.steps);
      await checkPixels(page, mid, grid.width, grid.height, grid.block, stepCount);
      assert.deepEqual(problems, []);
      await page.close();
    }
  });

  // Controls, keys, slider, address, counters, inspection and search, on a
  // map whose trace is known.
  const {lines, steps} = stepLines(knownTrace);
  const last = steps.length - 1;
  const controls = makePage(random, join(work, 'controls.html'), ['--map']);
  await check('buttons, keys and the slider move the step and the counters', async () => {
    const {page, problems} = await openPage(browser, controls);
    const expectStep = async (s, how) => {
      await until(page, (hash) => location.hash === hash, `#step=${s}`).catch(() => {});
      assert.equal(await stepOf(page), s, how);
      assert.equal(await textOf(page, 'step-count'), `${format(s)} of ${format(last)}`, how);
      assert.ok((await textOf(page, 'trace-line')).startsWith(`${format(steps[s] + 1)} of ${format(lines.length)}`), `${how}: trace line`);
      assert.equal(await page.$eval('#slider', (slider) => Number(slider.value)), s, `${how}: slider`);
      assert.equal(await page.evaluate(() => location.hash), `#step=${s}`, `${how}: address`);
    };
    await page.click('#forward');
    await expectStep(1, 'forward');
    assert.ok((await textOf(page, 'move-count')).startsWith(`1 of ${format(last / 2)}`));
    // The first move as the trace shows it: the cells written by step 1
    // and those freed by step 2.
    const changed = (a, b) => lines[a].flatMap((c, i) => (c !== lines[b][i] ? [i] : []));
    const written = changed(steps[0], steps[1]);
    const freed = changed(steps[1], steps[2]);
    const span = (list) => (list.length === 1 ? `cell ${format(list[0])}` : `cells ${format(list[0])}–${format(list.at(-1))}`);
    const mover = lines[steps[1]][written[0]];
    assert.equal(await textOf(page, 'moving'), `file ${format(Number(mover))} (${written.length} cell${written.length === 1 ? '' : 's'}) from ${span(freed)} to ${span(written)}`);
    await page.click('#forward');
    await expectStep(2, 'forward again');
    await page.click('#back');
    await expectStep(1, 'back');
    await page.click('#last');
    await expectStep(last, 'last');
    await page.click('#first');
    await expectStep(0, 'first');
    await page.click('#back');
    await expectStep(0, 'back at the first step');
    await page.focus('#slider');  // on the map the arrows move its cursor instead
    await page.keyboard.press('ArrowRight');
    await expectStep(1, 'right arrow');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    await expectStep(3, 'right arrow twice');
    await page.keyboard.press('ArrowLeft');
    await expectStep(2, 'left arrow');
    await page.keyboard.press('End');
    await expectStep(last, 'End');
    await page.keyboard.press('Home');
    await expectStep(0, 'Home');
    await page.select('#speed', '25');
    await page.keyboard.press(' ');
    await until(page, () => window.diskcompactViewer.step > 0).catch(() => {});
    await page.keyboard.press(' ');
    const played = await stepOf(page);
    assert.ok(played > 0 && played < last, `space played and paused at ${played}`);
    await settle(200);
    assert.equal(await stepOf(page), played, 'paused');
    const box = await (await page.$('#slider')).boundingBox();
    await page.mouse.move(box.x + 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2, {steps: 5});
    const halfway = await stepOf(page);
    assert.ok(Math.abs(halfway - last / 2) <= last / 10, `the slider's middle is step ${halfway}`);
    await page.mouse.move(box.x + box.width + 20, box.y + box.height / 2, {steps: 5});
    await page.mouse.up();
    await expectStep(last, 'the slider dragged to its end');
    const cellsMoved = steps[last] / 2;  // each moved cell is written on a line and freed on another
    assert.equal(await textOf(page, 'cells-moved'), `${format(cellsMoved)} of ${format(cellsMoved)}`);
    const filesWithCells = new Set(lines[0].filter((c) => c !== '.')).size;
    assert.equal(await textOf(page, 'no-gap'), format(filesWithCells - last / 2), 'files that found no gap');
    assert.deepEqual(problems, []);
    await page.close();
  });

  await check('the address opens a step, and the overview seeks', async () => {
    const {page, problems} = await openPage(browser, controls, '#step=5');
    assert.equal(await stepOf(page), 5);
    await page.evaluate(() => { location.hash = '#step=8'; });
    await until(page, () => window.diskcompactViewer.step === 8).catch(() => {});
    assert.equal(await stepOf(page), 8);
    const overview = await page.$('#overview');
    const box = await overview.boundingBox();
    await overview.click({offset: {x: box.width / 2, y: box.height - 1.5}});
    await settle();
    assert.equal(await stepOf(page), last);
    await overview.click({offset: {x: box.width / 2, y: 1.5}});
    await settle();
    assert.equal(await stepOf(page), 0);
    assert.deepEqual(problems, []);
    await page.close();
  });

  // On a map whose trace is known, and on one with files of no cells.
  const sparsePage = makePage(sparse, join(work, 'sparse.html'), ['--map']);
  const sparseTrace = readFileSync(join(work, 'empty-files.trace'), 'utf8');
  for (const [name, pageFile, trace] of [['random-301', controls, knownTrace], ['empty-files', sparsePage, sparseTrace]]) {
    await check(`${name}: hovering a block names its file, and the search finds it`, async () => {
      const {lines, steps} = stepLines(trace);
      const last = steps.length - 1;
      const {page, problems} = await openPage(browser, pageFile);
      const grid = await gridOf(page);
      assert.ok(grid.fits);
      const hover = async (cell) => {
        const b = await page.evaluate((c) => window.diskcompactViewer.blockOf(c), cell);
        const box = await (await page.$('#blocks')).boundingBox();
        const scale = box.width / grid.width;
        await page.mouse.move(box.x + ((b % grid.perRow) + 0.5) * grid.block * scale, box.y + (Math.floor(b / grid.perRow) + 0.5) * grid.block * scale);
        await settle();
        return textOf(page, 'inspect');
      };
      for (const s of [0, last]) {
        await page.evaluate((target) => window.diskcompactViewer.seek(target), s);
        const cells = lines[steps[s]];
        for (const cell of [0, Math.floor(cells.length / 3), cells.length - 1]) {
          const said = await hover(cell);
          assert.ok(said.startsWith(`Block ${format(cell)}: cell ${format(cell)}. `), said);
          const held = cells[cell];
          assert.ok(held === '.' ? said.includes('Free') : said.includes(`file ${format(Number(held))}, `), `step ${s}, cell ${cell} holds ${held}: ${said}`);
        }
      }
      const file = Number(lines[0].filter((c) => c !== '.').at(-1));
      const layoutCells = lines[0].flatMap((c, i) => (c === String(file) ? [i] : []));
      const finalCells = lines.at(-1).flatMap((c, i) => (c === String(file) ? [i] : []));
      await page.type('#search-file', String(file));
      await page.keyboard.press('Enter');
      await settle();
      const found = await textOf(page, 'search-result');
      const range = (list) => (list.length === 1 ? `cell ${format(list[0])}` : `cells ${format(list[0])}–${format(list.at(-1))}`);
      assert.ok(found.startsWith(`file ${format(file)}, ${layoutCells.length} cell`), found);
      assert.ok(found.includes(`in the layout ${range(layoutCells)}`), found);
      assert.ok(found.includes(`now ${range(finalCells)}`), found);
      assert.deepEqual(problems, []);
      await page.close();
    });
  }
  // A grid larger than the browser gives a canvas for (the program refuses
  // to make one; the page is edited to ask for it): the page says so in
  // words, and its counters and controls still work.
  const large = join(work, 'random-40000');
  writeFileSync(large, randomMap(40000, 5));
  const largePage = readFileSync(makePage(large, join(work, 'large.html'), ['--map', '--width', '64', '--height', '64']), 'utf8');
  for (const [grid, why] of [['{"width":70000,"height":1,"block":1}', 'wider than the browser draws'], ['{"width":65535,"height":65535,"block":64}', 'an image the browser cannot allocate']]) {
    await check(`a map of ${grid}, ${why}: said in words, the counters still work`, async () => {
      const file = join(work, 'unusable.html');
      writeFileSync(file, largePage.replace(/"grid":\{[^}]*\}/, `"grid":${grid}`));
      const {page, problems} = await openPage(browser, file);
      assert.equal((await gridOf(page)).drawn, false, 'the map is not drawn');
      assert.ok((await textOf(page, 'map-problem')).startsWith('This browser cannot draw the map as a canvas of'), await textOf(page, 'map-problem'));
      assert.equal(await page.$eval('#map-problem', (element) => element.checkVisibility()), true, 'the words are shown');
      assert.equal(await page.$eval('#map-frame', (element) => element.checkVisibility()), false, 'the blank map is not');
      const steps = await page.evaluate(() => window.diskcompactViewer.steps);
      await page.click('#forward');
      await settle();
      assert.equal(await textOf(page, 'step-count'), `1 of ${format(steps)}`);
      assert.ok((await textOf(page, 'moving')).startsWith('file '));
      assert.deepEqual(problems, []);
      await page.close();
    });
  }
  await checkNoProblems(allProblems);
} finally {
  await close();
  rmSync(work, {recursive: true, force: true});
}
finish();
