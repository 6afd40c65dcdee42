// The viewer page as people use it, in the tests' browser (Chromium or Firefox, VIEWER_BROWSER, see browser.mjs): nothing moves while it steps or plays, its texts follow the step and the grid, outlines show at any block size without hiding a cell, the legend's labels are round and never touch, a bad address or search is said and put right, every control works from the keyboard with one focus ring and is heard, a finger on a phone inspects and scrubs instead of scrolling, and a blend's text fits the phone's hover box.
//   VIEWER_BROWSER=chromium|firefox node use_test.mjs MODULES PICTURE GRID_REFERENCE
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {launch, loadPuppeteer, openPage, suite} from './browser.mjs';
import {randomMap, stepLines} from './maps.mjs';

const [modules, picture, reference] = process.argv.slice(2);
const work = mkdtempSync(join(tmpdir(), 'viewer-use-'));
const {check, checkNoProblems, finish} = suite();

function makePage(map, name, options = []) {
  const output = join(work, `${name}.html`);
  execFileSync(picture, ['--map', ...options, map, '-o', output], {stdio: ['ignore', 'ignore', 'pipe']});
  return output;
}
// The page of a map given as its text, on standard input.
function pageOfText(text, name) {
  const output = join(work, `${name}.html`);
  execFileSync(picture, ['--map', '--format', 'html', '-o', output], {input: text, stdio: ['pipe', 'ignore', 'pipe'], maxBuffer: 1 << 26});
  return output;
}
function mapOf(name, text) {
  const file = join(work, name);
  writeFileSync(file, text);
  return file;
}

const stepOf = async (page) => page.evaluate(() => window.diskcompactViewer.step);
const gridOf = async (page) => page.evaluate(() => window.diskcompactViewer.grid);
const seek = async (page, s) => page.evaluate((target) => window.diskcompactViewer.seek(target), s);
const textOf = async (page, selector) => page.$eval(selector, (element) => element.textContent);
// Two frames of the page: the input before them has been handled and drawn.
const settle = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
// What takes a timer (the address, a resize): waited for.
const until = (page, test, ...args) => page.waitForFunction(test, {timeout: 30000, polling: 'raf'}, ...args);
const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const format = (n) => n.toLocaleString('en-US');
const range = (list) => (list.length === 1 ? `cell ${format(list[0])}` : `cells ${format(list[0])}–${format(list.at(-1))}`);
const cellsOf = (cells, file) => cells.flatMap((c, i) => (c === String(file) ? [i] : []));

// The middle of the block that holds the cell, in the page's CSS pixels.
async function blockCentre(page, cell) {
  return page.evaluate((c) => {
    const {grid, blockOf} = window.diskcompactViewer;
    const b = blockOf(c);
    const canvas = document.getElementById('blocks');
    const rect = canvas.getBoundingClientRect();
    const scale = canvas.clientWidth / grid.width;
    // A whole pixel inside the block: Firefox rounds a pointer's position
    // to one, which would land half of a one-pixel block in the next.
    const inside = (start, size) => Math.ceil(start + (size >= 2 ? size / 2 - 1 : 0));
    const size = grid.block * scale;
    return {
      block: b,
      x: inside(rect.left + canvas.clientLeft + (b % grid.perRow) * size, size),
      y: inside(rect.top + canvas.clientTop + Math.floor(b / grid.perRow) * size, size),
    };
  }, cell);
}

// Where every part of the page's main part lies, to the pixel (the notice
// floats above the page), as a function of the page's, then called.
const placesOnPage = async (page) => page.evaluate(() => {
  window.placesShown = () => [...document.querySelectorAll('main *')]
    .filter((element) => element.checkVisibility() && !element.closest('#notice'))
    .map((element) => {
      const r = element.getBoundingClientRect();
      return `${element.id || element.tagName} ${r.left} ${r.top} ${r.width} ${r.height}`;
    }).join('\n');
});
const placesShown = async (page) => page.evaluate(() => window.placesShown());

const puppeteer = await loadPuppeteer(modules);
const {browser, close, problems: allProblems} = await launch(puppeteer);
try {
  // A map whose trace is known, its page, and one of 2,001 digits.
  const known = mapOf('random-301', randomMap(301, 7));
  const {lines, steps} = stepLines(execFileSync(reference, [known, 'trace'], {maxBuffer: 1 << 30}).toString());
  const last = steps.length - 1;
  const knownPage = makePage(known, 'known');
  const long = makePage(mapOf('random-2001', randomMap(2001, 13)), 'long');

  for (const viewport of [{width: 1280, height: 800}, {width: 390, height: 844}]) {
    await check(`${viewport.width} x ${viewport.height}: nothing moves while the page steps and plays`, async () => {
      const {page, problems} = await openPage(browser, long, '', {...viewport, deviceScaleFactor: 1});
      await page.$eval('#overview', (image) => image.decode());
      const box = await (await page.$('#blocks')).boundingBox();
      await page.mouse.move(box.x + box.width / 3, box.y + box.height / 3);  // a block inspected
      await page.type('#search-file', '600');
      await page.keyboard.press('Enter');
      await page.focus('#slider');
      await settle(page);
      await page.evaluate(() => {
        window.shifts = [];
        if (PerformanceObserver.supportedEntryTypes.includes('layout-shift')) {
          new PerformanceObserver((list) => window.shifts.push(...list.getEntries().map((e) => e.value))).observe({type: 'layout-shift'});
        }
      });
      await placesOnPage(page);
      const first = await placesShown(page);
      const overviewTop = async () => page.$eval('#overview', (image) => image.getBoundingClientRect().top);
      const tops = [await overviewTop()];
      for (const press of [2, 1]) {
        for (let i = 0; i < press; ++i) await page.keyboard.press('ArrowRight');
        tops.push(await overviewTop());
        assert.equal(await placesShown(page), first, `at step ${await stepOf(page)}`);
      }
      assert.deepEqual(tops, [tops[0], tops[0], tops[0]], 'the overview at steps 0, 2 and 3');
      await page.select('#speed', '100');
      await page.focus('#slider');
      await page.keyboard.press(' ');
      // Every frame of 150 frames of play, and each step's texts.
      const moved = await page.evaluate((shown) => new Promise((resolve) => {
        let frames = 150;
        const seen = new Set();
        const frame = () => {
          seen.add(window.diskcompactViewer.step);
          if (window.placesShown() !== shown) return resolve(`moved at step ${window.diskcompactViewer.step}`);
          if (--frames > 0) requestAnimationFrame(frame);
          else resolve(seen.size);
        };
        requestAnimationFrame(frame);
      }), first);
      assert.equal(typeof moved, 'number', moved);
      assert.ok(moved > 20, `only ${moved} steps shown`);
      await page.keyboard.press(' ');
      const shifts = await page.evaluate(() => window.shifts);
      assert.equal(shifts.reduce((a, b) => a + b, 0), 0, `layout shifts ${shifts.join(', ')}`);
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  // The counters' widest texts are at the end of the run: none is cut
  // short there, in a narrow column or a wide one.
  for (const viewport of [{width: 1280, height: 800}, {width: 1920, height: 1080}, {width: 390, height: 844}]) {
    await check(`${viewport.width} x ${viewport.height}: every counter shows its whole text, up to the last step`, async () => {
      const {page, problems} = await openPage(browser, long, '', {...viewport, deviceScaleFactor: 1});
      const end = await page.evaluate(() => window.diskcompactViewer.steps);
      for (const s of [end - 1, end]) {
        await seek(page, s);
        await settle(page);
        const cut = await page.$$eval('#counters dd span', (spans) => spans
          .filter((span) => span.scrollWidth > span.clientWidth)
          .map((span) => `${span.parentElement.id} "${span.textContent}" needs ${span.scrollWidth} px, has ${span.clientWidth}`));
        assert.deepEqual(cut, [], `at step ${s}`);
      }
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  await check('the inspection and the search follow the step, and the inspection the grid', async () => {
    const {page, problems} = await openPage(browser, knownPage, '#step=40');
    // A cell that holds a file at step 40 and is free in the layout.
    const cell = lines[steps[40]].findIndex((c, i) => c !== '.' && lines[0][i] === '.');
    assert.ok(cell >= 0);
    const {x, y} = await blockCentre(page, cell);
    await page.mouse.move(x, y);
    await settle(page);
    assert.ok((await textOf(page, '#inspect')).includes(`file ${lines[steps[40]][cell]}, `));
    await page.focus('#slider');
    await page.keyboard.press('Home');
    await settle(page);
    const atHome = await textOf(page, '#inspect');
    assert.ok(atHome.startsWith(`Block ${format(cell)}: cell ${format(cell)}. Free`), `after Home: ${atHome}`);
    // A file that moves between step 0 and step 100.
    const mover = Number(lines[steps[Math.min(100, last)]].find((c, i) => c !== '.' && lines[0][i] !== c));
    await page.type('#search-file', String(mover));
    await page.keyboard.press('Enter');
    await settle(page);
    assert.ok((await textOf(page, '#search-result')).includes(`now ${range(cellsOf(lines[0], mover))}`));
    await seek(page, Math.min(100, last));
    await settle(page);
    const found = await textOf(page, '#search-result');
    assert.ok(found.includes(`now ${range(cellsOf(lines[steps[Math.min(100, last)]], mover))}`), `at step 100: ${found}`);
    assert.deepEqual(problems, []);
    await page.close();

    // A grid the window chooses, of blocks that blend cells, inspected,
    // then the window narrowed.
    const windowPage = makePage(mapOf('random-200000', randomMap(200000, 3)), 'window');
    const opened = await openPage(browser, windowPage, '', {width: 1280, height: 900});
    const blended = 300000;
    assert.equal((await gridOf(opened.page)).fits, false);
    const before = await blockCentre(opened.page, blended);
    await opened.page.mouse.move(before.x, before.y);
    await settle(opened.page);
    const inspected = await textOf(opened.page, '#inspect');
    assert.ok(inspected.startsWith(`Block ${format(before.block)}: `));
    const number = (text) => Number(text.replaceAll(',', ''));
    // The block's first cell names it in whatever grid there is.
    const first = number(/^Block [\d,]+: cells? ([\d,]+)/.exec(inspected)[1]);
    await opened.page.setViewport({width: 500, height: 900});
    await until(opened.page, (c, b) => window.diskcompactViewer.blockOf(c) !== b, first, before.block);
    const after = await opened.page.evaluate((c) => window.diskcompactViewer.blockOf(c), first);
    const said = await textOf(opened.page, '#inspect');
    const [, block, from, to] = /^Block ([\d,]+): cells? ([\d,]+)(?:–([\d,]+))?\. /.exec(said) ?? [];
    assert.equal(number(block), after, `after the resize: ${said}`);
    assert.ok(number(from) <= first && first <= number(to ?? from), `after the resize: ${said}`);
    assert.deepEqual(opened.problems, []);
    await opened.page.close();
  });

  for (const [block, ratio] of [[1, 1], [2, 1], [4, 1], [1, 2]]) {
    await check(`blocks of ${block} px at a pixel density of ${ratio}: the outlines lie outside the cells, 2 pixels wide at least, and show`, async () => {
      const width = 64 * block;
      const file = makePage(known, `outline-${block}`, ['--block', String(block), '--width', String(width), '--height', String(40 * block)]);
      const {page, problems} = await openPage(browser, file, '#step=1', {width: 1280, height: 900, deviceScaleFactor: ratio});
      assert.equal((await gridOf(page)).fits, true);
      // The moving file's new cells and old ones at step 1, and a file found.
      const changed = (a, b) => lines[a].flatMap((c, i) => (c !== lines[b][i] ? [i] : []));
      const target = changed(steps[0], steps[1]);
      const moved = Number(lines[steps[1]][target[0]]);
      const found = Number(lines[0][0]);
      await page.type('#search-file', String(found));
      await page.keyboard.press('Enter');
      await settle(page);
      const runs = [cellsOf(lines[0], moved), target, cellsOf(lines[0], found)].map((cells) => [cells[0], cells.length]);
      assert.ok(runs.every(([, count]) => count > 0), JSON.stringify(runs));
      const faults = await page.evaluate((runList) => {
        const {grid, blockOf} = window.diskcompactViewer;
        const canvas = document.getElementById('blocks');
        const overlay = document.getElementById('overlay');
        const pixels = overlay.getContext('2d').getImageData(0, 0, overlay.width, overlay.height).data;
        const ratio = overlay.width / overlay.getBoundingClientRect().width;
        const shownAt = canvas.getBoundingClientRect();
        const overlayAt = overlay.getBoundingClientRect();
        const scale = (canvas.clientWidth / grid.width) * ratio;
        // The overlay's pixel over grid pixel (x, y).
        const ox = (x) => Math.round((shownAt.left + canvas.clientLeft - overlayAt.left) * ratio + x * scale);
        const oy = (y) => Math.round((shownAt.top + canvas.clientTop - overlayAt.top) * ratio + y * scale);
        const alpha = (x, y) => (x < 0 || y < 0 || x >= overlay.width || y >= overlay.height ? -1 : pixels[4 * (y * overlay.width + x) + 3]);
        const faults = [];
        const inside = new Set();
        const blocks = runList.map(([start, count]) => {
          const list = [];
          for (let b = blockOf(start); b <= blockOf(start + count - 1); ++b) list.push(b);
          return list;
        });
        for (const list of blocks) for (const b of list) inside.add(b);
        const band = Math.round(2 * ratio);
        for (const [n, list] of blocks.entries()) {
          for (const b of list) {
            const x0 = ox((b % grid.perRow) * grid.block);
            const y0 = oy(Math.floor(b / grid.perRow) * grid.block);
            const x1 = ox((b % grid.perRow + 1) * grid.block);
            const y1 = oy((Math.floor(b / grid.perRow) + 1) * grid.block);
            for (let y = y0; y < y1; ++y) for (let x = x0; x < x1; ++x) if (alpha(x, y) !== 0) faults.push(`run ${n}: block ${b} covered at ${x - x0}, ${y - y0}`);
            // Beside each side of the block that no outlined block
            // continues, the band, whole.
            const column = b % grid.perRow;
            const sides = [
              [column === 0 || !inside.has(b - 1), () => [[x0 - band, y0], [x0 - 1, y1 - 1]]],
              [column === grid.perRow - 1 || !inside.has(b + 1), () => [[x1, y0], [x1 + band - 1, y1 - 1]]],
              [!inside.has(b - grid.perRow), () => [[x0, y0 - band], [x1 - 1, y0 - 1]]],
              [!inside.has(b + grid.perRow), () => [[x0, y1], [x1 - 1, y1 + band - 1]]],
            ];
            for (const [open, corners] of sides) {
              if (!open) continue;
              const [[ax, ay], [bx, by]] = corners();
              for (let y = ay; y <= by; ++y) for (let x = ax; x <= bx; ++x) if (alpha(x, y) !== 255) faults.push(`run ${n}: block ${b} has no band at ${x - x0}, ${y - y0}`);
            }
          }
          // Where the blocks are thinner than the band, a pointer beside
          // it: ink farther from the run than the band.
          if (grid.block * scale < 2 * band) {
            const first = list[0];
            const x0 = ox((first % grid.perRow) * grid.block);
            const y0 = oy(Math.floor(first / grid.perRow) * grid.block);
            let ink = 0;
            for (let y = y0 - 12 * ratio; y < y0 + 12 * ratio; ++y) {
              for (let x = x0 - 6 * ratio; x < x0 + 6 * ratio; ++x) {
                const far = y < y0 - band || y > oy((Math.floor(first / grid.perRow) + 1) * grid.block) + band;
                if (far && alpha(Math.round(x), Math.round(y)) === 255) ++ink;
              }
            }
            if (ink < 8 * ratio * ratio) faults.push(`run ${n}: no pointer beside it (${ink} pixels)`);
          }
        }
        return faults;
      }, runs);
      assert.deepEqual(faults.slice(0, 8), [], `${faults.length} faults`);
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  // The legend of 0 to 9,999,999 files (files of no cells between the
  // first and the last, so that the page is small) and of fewer.
  for (const highest of [9999999, 4999999, 1234567, 150, 1, 0]) {
    const file = pageOfText(highest === 0 ? '1' : `10${'00'.repeat(highest - 1)}1`, `legend-${highest}`);
    await check(`files 0 to ${format(highest)}: the legend's labels are round files, inside the bar, and never touch`, async () => {
      const {page, problems} = await openPage(browser, file, '', {width: 1280, height: 800});
      for (const viewport of [{width: 1280, height: 800}, {width: 1920, height: 1080}, {width: 390, height: 844}, {width: 700, height: 600}]) {
        await page.setViewport(viewport);
        await until(page, (width) => window.innerWidth === width && document.getElementById('legend-ticks').dataset.width === String(document.getElementById('legend').clientWidth), viewport.width);
        const {bar, labels} = await page.evaluate(() => {
          const box = (e) => e.getBoundingClientRect();
          return {
            bar: [box(document.getElementById('legend')).left, box(document.getElementById('legend')).right],
            labels: [...document.querySelectorAll('#legend-ticks span')].map((span) => ({text: span.textContent, left: box(span).left, right: box(span).right})),
          };
        });
        const name = `${viewport.width} x ${viewport.height}: ${labels.map((l) => l.text).join(' | ')}`;
        const values = labels.map((l) => (l.text === 'file 0' ? 0 : Number(l.text.replaceAll(',', ''))));
        assert.equal(values[0], 0, name);
        assert.equal(values.length > 1, highest > 0, name);
        const step = values[1] ?? 1;
        assert.match(String(step), /^[125]0*$/, name);
        assert.deepEqual(values, values.map((_, i) => i * step), name);
        assert.ok(values.length === 1 || values.at(-1) + step > highest, name);
        for (const [i, label] of labels.entries()) {
          assert.ok(label.left >= bar[0] && label.right <= bar[1], `${name}: ${label.text} leaves the bar`);
          if (i > 0) assert.ok(labels[i - 1].right < label.left, `${name}: ${labels[i - 1].text} touches ${label.text}`);
        }
      }
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  // Bad steps in the address, as the page opens and typed after, and bad
  // file numbers in the search.
  const bad = [['-1', '“-1”'], ['abc', '“abc”'], ['3.5', '“3.5”'], ['', 'Give a step number'], ['%zz', '“%zz”'],
    ['99999999999999999999', '99,999,999,999,999,999,999']];
  await check('a step the address asks for that is none is said, and the address put right', async () => {
    for (const [value, echoed] of bad) {
      const past = echoed.startsWith('99');
      const {page, problems} = await openPage(browser, knownPage, `#step=${value}`);
      await until(page, (s) => location.hash === `#step=${s}`, past ? last : 0);
      assert.equal(await stepOf(page), past ? last : 0, value);
      const notice = await textOf(page, '#notice');
      assert.ok(notice.includes(echoed) && !notice.includes('e+') && !notice.includes('100,000'), `${value}: ${notice}`);
      assert.equal(await page.evaluate(() => location.hash), `#step=${past ? last : 0}`, value);
      await page.evaluate(() => { location.hash = '#step=5'; });
      await until(page, () => window.diskcompactViewer.step === 5);
      assert.equal(await textOf(page, '#notice'), '', 'a good step clears the words');
      await page.evaluate((v) => { location.hash = `#step=${v}`; }, value);
      await until(page, () => document.getElementById('notice').textContent !== '');
      assert.equal(await stepOf(page), past ? last : 5, `${value} typed`);
      assert.ok((await textOf(page, '#notice')).includes(echoed), `${value} typed: ${await textOf(page, '#notice')}`);
      assert.equal(await page.evaluate(() => location.hash), `#step=${past ? last : 5}`, `${value} typed`);
      assert.deepEqual(problems, []);
      await page.close();
    }
  });

  await check('a search for what is no file number says so, in words of the page', async () => {
    const {page, problems} = await openPage(browser, knownPage);
    for (const [value, echoed] of [['-1', '“-1”'], ['1.5', '“1.5”'], ['abc', '“abc”'], ['1e3', '“1e3”'],
      ['99999999999999999999', 'No file 99,999,999,999,999,999,999 '], ['', 'Give a file number']]) {
      await page.$eval('#search-file', (input) => { input.value = ''; });
      await page.type('#search-file', value);
      await page.keyboard.press('Enter');
      await settle(page);
      const said = await textOf(page, '#search-result');
      assert.ok(said.includes(echoed) && !said.includes('100,000'), `${value}: ${said}`);
      assert.equal(await page.$eval('#search-file', (input) => input.matches(':invalid')), false, `${value}: no check of the browser's`);
    }
    assert.deepEqual(problems, []);
    await page.close();
  });

  await check('every control is reached and worked from the keyboard alone, with one focus ring', async () => {
    const {page, problems} = await openPage(browser, knownPage, '', {width: 1280, height: 900});
    const focused = async () => page.evaluate(() => {
      const e = document.activeElement;
      const style = getComputedStyle(e);
      return {
        name: e.id || `${e.parentElement.id} ${e.tagName.toLowerCase()}`,
        ring: `${style.outlineStyle} ${style.outlineWidth} ${style.outlineColor}`,
        visible: e.matches(':focus-visible'),
      };
    });
    const order = [];
    const rings = new Set();
    for (let i = 0; i < 11; ++i) {
      await page.keyboard.press('Tab');
      const now = await focused();
      order.push(now.name);
      rings.add(now.ring);
      assert.ok(now.visible && !now.ring.startsWith('none'), `${now.name}: ${now.ring}`);
    }
    assert.deepEqual(order, ['blocks', 'first', 'back', 'play', 'forward', 'last', 'speed', 'slider', 'search-file', 'search button', 'overview']);
    assert.equal(rings.size, 1, [...rings].join('; '));
    // Tab or Shift+Tab to the control, never out of the page.
    const tabTo = async (name) => {
      const by = order.indexOf(name) - order.indexOf((await focused()).name);
      if (by < 0) await page.keyboard.down('Shift');
      for (let i = 0; i < Math.abs(by); ++i) await page.keyboard.press('Tab');
      if (by < 0) await page.keyboard.up('Shift');
      assert.equal((await focused()).name, name);
    };
    const expectStep = async (s, how) => {
      await settle(page);
      assert.equal(await stepOf(page), s, how);
    };
    // The map: the cursor on its first block, the arrows move it, Enter
    // says what it holds.
    await tabTo('blocks');
    const {perRow} = await gridOf(page);
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowLeft');
    await expectStep(0, 'the arrows on the map move no step');
    const inspected = await textOf(page, '#inspect');
    assert.ok(inspected.startsWith(`Block ${format(perRow + 1)}: cell ${format(perRow + 1)}. `), inspected);
    await page.keyboard.press('Enter');
    await settle(page);
    assert.equal(await textOf(page, '#said'), inspected);
    const cursor = await page.evaluate(() => {
      const overlay = document.getElementById('overlay');
      const data = overlay.getContext('2d').getImageData(0, 0, overlay.width, overlay.height).data;
      let ink = 0;
      for (let i = 0; i < data.length; i += 4) if (data[i + 3] === 255 && data[i] < 60 && data[i + 1] < 60) ++ink;
      return ink;
    });
    assert.ok(cursor >= 16, `the cursor drawn (${cursor} pixels)`);
    for (const [name, key, s] of [['forward', 'Enter', 1], ['forward', ' ', 2], ['back', 'Enter', 1], ['last', 'Enter', last], ['first', ' ', 0]]) {
      await tabTo(name);
      await page.keyboard.press(key);
      await expectStep(s, `${key} on ${name}`);
    }
    await tabTo('speed');
    for (let i = 0; i < 4; ++i) await page.keyboard.press('ArrowUp');
    assert.equal(await page.$eval('#speed', (select) => select.value), '25', 'the speed chosen by key');
    await tabTo('play');
    await page.keyboard.press(' ');
    await until(page, () => window.diskcompactViewer.step > 0);
    await page.keyboard.press('Enter');
    const played = await stepOf(page);
    await wait(200);
    await expectStep(played, 'paused');
    await tabTo('slider');
    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowRight');
    await expectStep(1, 'the slider');
    await page.keyboard.press('End');
    await expectStep(last, 'End on the slider');
    await tabTo('search-file');
    await page.keyboard.type('3');
    await page.keyboard.press('Enter');
    await settle(page);
    assert.ok((await textOf(page, '#search-result')).startsWith('file 3, '));
    await tabTo('search button');
    await page.keyboard.press('Enter');
    await settle(page);
    assert.ok((await textOf(page, '#search-result')).startsWith('file 3, '));
    // The overview: Down goes to the next row's step, Up back.
    await tabTo('overview');
    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowDown');
    const down = await stepOf(page);
    assert.ok(down > 0, 'Down on the overview');
    await page.keyboard.press('PageDown');
    assert.ok(await stepOf(page) > down, 'Page Down on the overview');
    await page.keyboard.press('ArrowUp');
    assert.ok(await stepOf(page) < last, 'Up on the overview');
    assert.deepEqual(problems, []);
    await page.close();
  });

  await check('the counters are heard after a step, not as the pointer moves; the slider and the title say where', async () => {
    const {page, problems} = await openPage(browser, knownPage);
    assert.equal(await page.title(), `known: ${format(lines[0].length)} cells, ${format(last / 2)} moves`);
    const live = await page.$$eval('[aria-live="polite"]', (list) => list.map((e) => e.id));
    assert.ok(live.includes('counters'), live.join());
    assert.ok(!live.includes('inspect'), 'the pointer\'s texts are not read out');
    await page.click('#forward');
    await page.click('#forward');
    await page.click('#forward');
    await settle(page);
    const heard = (await textOf(page, '#counters')).replace(/\s+/g, ' ');
    assert.ok(heard.includes(`Step3 of ${format(last)}`) && heard.includes(`Move2 of ${format(last / 2)} new cells written`), heard);
    assert.equal(await page.$eval('#slider', (slider) => slider.getAttribute('aria-valuetext')), `step 3 of ${format(last)}, move 2`);
    const box = await (await page.$('#blocks')).boundingBox();
    await page.mouse.move(box.x + 5, box.y + 5);
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2, {steps: 4});
    assert.equal((await textOf(page, '#counters')).replace(/\s+/g, ' '), heard, 'the pointer changes no counter');
    // A file that never moves, found: its live words are not written
    // again at each step, the counters are.
    await page.type('#search-file', '0');
    await page.keyboard.press('Enter');
    await settle(page);
    assert.ok((await textOf(page, '#search-result')).startsWith('file 0, '));
    await page.evaluate(() => {
      window.changes = {counters: 0, 'search-result': 0};
      for (const id of Object.keys(window.changes)) {
        new MutationObserver((list) => { window.changes[id] += list.length; }).observe(document.getElementById(id), {subtree: true, childList: true, characterData: true});
      }
    });
    await page.click('#forward');
    await page.click('#forward');
    await settle(page);
    const changes = await page.evaluate(() => window.changes);
    assert.ok(changes.counters > 0 && changes['search-result'] === 0, JSON.stringify(changes));
    // Every control has a name.
    const unnamed = await page.$$eval('button, select, input, canvas[tabindex], img[tabindex]', (list) => list
      .filter((e) => !(e.getAttribute('aria-label') || e.labels?.[0]?.textContent || e.getAttribute('alt') || e.textContent).trim())
      .map((e) => e.id || e.tagName));
    assert.deepEqual(unnamed, []);
    assert.deepEqual(problems, []);
    await page.close();
  });

  await check('390 x 844 with a finger: targets of 44 pixels, a drag over the map inspects and over the overview scrubs, a tap inspects, nothing scrolls', async () => {
    const {page, problems} = await openPage(browser, knownPage, '', {width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true});
    const small = await page.$$eval('#controls button, #controls select, #controls input', (list) => list.map((e) => [e.id || e.tagName, e.getBoundingClientRect()])
      .filter(([, r]) => r.width < 44 || r.height < 44).map(([name, r]) => `${name} ${r.width} x ${r.height}`));
    assert.deepEqual(small, []);
    const scrolled = () => page.evaluate(() => window.scrollY);
    // Up the map, as a finger scrolls the page down.
    const from = await blockCentre(page, lines[0].length - 3);
    const to = await blockCentre(page, 3);
    await page.touchscreen.touchStart(from.x, from.y);
    for (let i = 1; i <= 8; ++i) await page.touchscreen.touchMove(from.x + ((to.x - from.x) * i) / 8, from.y + ((to.y - from.y) * i) / 8);
    await page.touchscreen.touchEnd();
    await settle(page);
    assert.equal(await scrolled(), 0, 'a drag over the map scrolls nothing');
    assert.ok((await textOf(page, '#inspect')).startsWith(`Block ${format(to.block)}: `), await textOf(page, '#inspect'));
    const tapped = await blockCentre(page, 40);
    await page.touchscreen.tap(tapped.x, tapped.y);
    await settle(page);
    assert.ok((await textOf(page, '#inspect')).startsWith(`Block ${format(tapped.block)}: `), await textOf(page, '#inspect'));
    await page.$eval('#overview', (image) => image.scrollIntoView({block: 'center'}));
    await settle(page);
    const top = await scrolled();
    const overview = await (await page.$('#overview')).boundingBox();
    const x = overview.x + overview.width / 2;
    await page.touchscreen.touchStart(x, overview.y + 1);
    const scrubbed = [await stepOf(page)];
    for (let i = 1; i <= 8; ++i) {
      await page.touchscreen.touchMove(x, overview.y + 1 + ((overview.height - 2) * i) / 8);
      await settle(page);
      scrubbed.push(await stepOf(page));
    }
    await page.touchscreen.touchEnd();
    await settle(page);
    scrubbed.push(await stepOf(page));
    assert.equal(await scrolled(), top, 'a drag over the overview scrolls nothing');
    const steps = `the drag down the overview went through steps ${scrubbed.join(', ')}`;
    assert.ok(scrubbed.every((s, i) => i === 0 || s >= scrubbed[i - 1]) && new Set(scrubbed).size >= 6, steps);
    await seek(page, 0);
    await page.touchscreen.tap(x, overview.y + overview.height - 1);
    await settle(page);
    assert.equal(await stepOf(page), scrubbed.at(-1), `${steps}, and a tap where it ended`);
    assert.deepEqual(problems, []);
    await page.close();
  });
  await check('390 x 844: a blend of many files is said in a text that fits the hover box, and no box that scrolls is a Tab stop', async () => {
    // Files of one cell each, a dozen and more to a block.
    const {page, problems} = await openPage(browser, pageOfText('10'.repeat(500000), 'ones'), '', {width: 390, height: 844, deviceScaleFactor: 1});
    const grid = await gridOf(page);
    assert.ok(grid.blocks * 8 < 500000, `${grid.blocks} blocks`);
    for (const cell of [1000, 250000, 499000]) {
      const at = await blockCentre(page, cell);
      await page.mouse.move(at.x, at.y);
      await settle(page);
      const [text, fits] = await page.$eval('#inspect', (box) => [box.textContent, box.scrollHeight <= box.clientHeight]);
      assert.match(text, /A blend of file [\d,]+ \(1\)(, file [\d,]+ \(1\))*, …$/);
      assert.ok(fits, `the hover text does not fit: ${text}`);
    }
    await page.type('#search-file', '123456');
    await page.keyboard.press('Enter');
    await page.focus('#first');
    const stops = [];
    for (let i = 0; i < 24; ++i) {
      await page.keyboard.press('Tab');
      stops.push(await page.evaluate(() => document.activeElement.id || document.activeElement.tagName));
    }
    assert.ok(!stops.includes('inspect') && !stops.includes('search-result'), `Tab stops: ${stops.join(' ')}`);
    assert.deepEqual(problems, []);
    await page.close();
  });
  await checkNoProblems(allProblems);
} finally {
  await close();
  rmSync(work, {recursive: true, force: true});
}
finish();
