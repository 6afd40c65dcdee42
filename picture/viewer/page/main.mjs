// The page's start-up: shows that it loads, reads and decodes its data and lays out the grid in slices (none long enough to hold the page up), replays to the step the address names, enables the controls, makes the checkpoints in slices while the page is in use, and lays the grid out again when the window or its pixel density changes; a map the browser cannot draw is said in words.
import {decodePageSlices} from './page_data.mjs';
import {makePalette} from './colour.mjs';
import {blockOf, makeGrid} from './grid.mjs';
import {buildReplay, clampStep, makeCheckpoints, seek} from './replay.mjs';
import {placeNow, currentMove} from './compaction.mjs';
import {cannotDrawText, counterTexts, describeBlock, foundText, gridTexts, lastShortCounterTexts, overviewCaption, pageTitle, scaleText, sliderText} from './words.mjs';
import {makeOverlay, makePainter} from './paint.mjs';
import {drawLegend, placeLegendTicks} from './legend.mjs';
import {setUpOverview} from './overview.mjs';
import {followAddress, stepFromAddress} from './address.mjs';
import {setUpControls} from './controls.mjs';
import {setUpSearch} from './search.mjs';
import {setUpInspection} from './inspect.mjs';

const timings = {start: performance.now()};
const $ = (id) => document.getElementById(id);
// A script element's text, let go of by the page once read.
function take(id) {
  const element = $(id);
  const words = element.textContent;
  element.remove();
  return words;
}

// Work in slices of at most sliceMs, each its own task, so that the page
// paints and answers between them.
const sliceMs = 30;
const channel = new MessageChannel();
const waiting = [];
channel.port1.onmessage = () => waiting.shift()();
const nextTask = () => new Promise((resolve) => {
  waiting.push(resolve);
  channel.port2.postMessage(0);
});
// Runs a generator of slices to its end, a slice a task, telling
// progress(share) between them, unless stopped() says it is no longer
// wanted (then null).
async function inSlices(slices, progress = () => {}, stopped = () => false) {
  let until = performance.now() + sliceMs;
  for (;;) {
    const {value, done} = slices.next();
    if (done) return value;
    if (performance.now() < until) continue;
    progress(value);
    await nextTask();
    if (stopped()) return null;
    until = performance.now() + sliceMs;
  }
}

const loading = $('loading-progress');
const showProgress = (share) => {
  loading.value = share;
};

const meta = JSON.parse(take('meta-data'));
// What the page knows before its data is decoded.
const counts = {cells: meta.cells, highestID: meta.highestID, moveCount: meta.moves, steps: 2 * meta.moves, lines: meta.lines, cellsMoved: meta.cellsMoved};
// The compaction and its colours, once decoded.
let data = null;
let palette = null;


// The page's one state: the step shown, the grid, the replay on it (null
// while the map is not drawn), the file found (or -1) and what the search
// said, and the first cell of the block inspected (or -1), which names
// that block in whatever grid there is.
const view = {step: 0, grid: null, replay: null, found: -1, foundWords: '', inspected: -1};
let pageName = location.pathname.split('/').pop().replace(/\.html?$/i, '');
try {
  pageName = decodeURIComponent(pageName);
} catch {
  // kept as the address has it
}

const canvas = $('blocks');
const painter = makePainter(canvas);
const drawOverlay = makeOverlay(canvas, $('overlay'));
function showOutlines() {
  const ranges = [];
  const busy = getComputedStyle(document.documentElement).getPropertyValue('--busy').trim() || '#ff2d6f';
  const m = currentMove(view.step);
  if (m >= 0) {
    const file = data.moveFile[m];
    ranges.push([data.moveTo[m], data.fileSize[file], busy]);
    if (view.step & 1) ranges.push([data.fileStart.at(file), data.fileSize[file], busy]);
  }
  if (view.found >= 0) {
    for (const [start, count] of placeNow(data, view.found, view.step)) ranges.push([start, count, '#2f6bff']);
  }
  const b = inspectedBlock();
  const cursor = b >= 0 && document.activeElement === canvas ? [view.grid.first[b], view.grid.first[b + 1] - view.grid.first[b], getComputedStyle(document.documentElement).getPropertyValue('--ink').trim() || '#1b1b1f'] : null;
  drawOverlay(view.replay ? view.grid : null, ranges, cursor);
}

// The texts of the step and the grid shown: what the block inspected
// holds and what the search found, said again whenever either changes,
// but written only when they differ, so that a live region is not read
// out again at every step.
function setText(element, words) {
  if (element.textContent !== words) element.textContent = words;
}
function inspectedBlock() {
  return view.inspected >= 0 && view.replay ? blockOf(view.grid, view.inspected) : -1;
}
// A blend names fewer of its parts when its text would not fit the box,
// as on a phone: a text that fits is read at a glance, one that scrolls
// is not.
function showInspection() {
  const b = inspectedBlock();
  const box = $('inspect');
  if (b < 0) {
    setText(box, 'Point at a block to see what it holds.');
    return;
  }
  for (const named of [6, 3, 1]) {
    setText(box, describeBlock(data, view.grid, b, view.step, named));
    if (box.scrollHeight <= box.clientHeight) break;
  }
}
function showFound() {
  setText($('search-result'), view.found >= 0 ? foundText(data, view.found, view.step) : view.foundWords);
}

// A short word on the page about what was asked for and not done, until
// the step changes.
let noticeTimer = 0;
function say(words) {
  clearTimeout(noticeTimer);
  $('notice').textContent = words;
  if (words) noticeTimer = setTimeout(() => say(''), 10000);
}

let controls = null;
let writeStep = null;
let placeMarker = null;
function writeCounters(texts) {
  for (const [id, lines] of Object.entries(texts)) {
    const element = $(id);
    while (element.childElementCount < lines.length) element.appendChild(document.createElement('span'));
    for (const [i, line] of lines.entries()) setText(element.children[i], line);
  }
}
function showCounters(s = view.step) {
  $('slider').value = String(s);
  $('slider').setAttribute('aria-valuetext', sliderText(data, s));
  writeCounters(counterTexts(data, s));
}
// The counters' columns as wide as the widest text a short counter holds,
// which is at the last step (every one of them only grows), so that none
// is cut short and none changes its width as the steps go; found from the
// page's counts, before its data is decoded.
function fitCounters() {
  writeCounters(lastShortCounterTexts(counts));
  let widest = 0;
  for (const counter of document.querySelectorAll('#counters div:not(.long)')) {
    const gap = parseFloat(getComputedStyle(counter).columnGap) || 0;
    const label = counter.querySelector('dt').getBoundingClientRect().width;
    const lines = [...counter.querySelectorAll('dd span')].map((span) => span.scrollWidth);
    widest = Math.max(widest, Math.ceil(label + gap + Math.max(0, ...lines)) + 1);
  }
  $('counters').style.setProperty('--counter-width', `${widest}px`);
}
function showState() {
  showCounters();
  showInspection();
  showFound();
  showOutlines();
  placeMarker(view.step);
  writeStep(view.step, controls.playing());
}

// Moves the page to the step, the map with it when it is drawn.
function show(target, force = false) {
  target = clampStep(data, target);
  if (target === view.step && !force) return;
  if (target !== view.step) say('');
  if (view.replay) {
    seek(view.replay, target);
    painter.paint(view.replay);
  }
  view.step = target;
  showState();
}

// The checkpoints, a slice at a time after the page is ready, so that a
// seek uses those made so far.
let checkpointJob = 0;
function scheduleCheckpoints(replay) {
  clearTimeout(checkpointJob);
  const slice = () => {
    if (view.replay !== replay) return;
    const until = performance.now() + 25;
    let done = false;
    while (!done && performance.now() < until) done = makeCheckpoints(replay, 4096);
    if (!done) checkpointJob = setTimeout(slice, 0);
    else timings.checkpoints = performance.now();
  };
  checkpointJob = setTimeout(slice, 0);
}

function cannotDraw(grid, reason) {
  view.replay = null;
  clearTimeout(checkpointJob);
  $('map-frame').hidden = true;
  $('inspect').hidden = true;
  $('map-scale').hidden = true;
  const problem = $('map-problem');
  problem.textContent = cannotDrawText(grid, reason);
  problem.hidden = false;
}

// The room the map has, in CSS pixels: the map section's width, and the
// window's height less what lies above the map and the controls below it.
function room() {
  const frame = $('map-frame').getBoundingClientRect();
  const controlsBottom = $('controls').getBoundingClientRect().bottom;
  const below = Math.max(0, controlsBottom - frame.bottom);
  const width = $('map-section').clientWidth - 2;  // less the canvas's border
  const border = 2;  // the canvas's, top and bottom
  const margin = 12;  // under the controls
  const height = window.innerHeight - (frame.top + window.scrollY) - below - border - margin;
  return {width: Math.max(16, width), height: Math.max(120, height)};
}

// The grid for the room, in the screen's own pixels, and the size it is
// shown at: a page made for a grid of its own shows it a grid pixel a
// screen pixel, or, when that is wider than the room, its blocks smaller
// but still of whole screen pixels.
function layOut() {
  const ratio = window.devicePixelRatio || 1;
  const {width, height} = room();
  const across = Math.floor(width * ratio);
  const down = Math.floor(height * ratio);
  const fixed = meta.grid;
  if (!fixed) {
    const grid = makeGrid(counts.cells, meta.blockSides, across, down, 0);
    return {grid, ratio, shownBlock: grid.block, fitsRoom: true, across, down};
  }
  const grid = makeGrid(counts.cells, meta.blockSides, fixed.width, fixed.height, fixed.block);
  let shownBlock = grid.block;
  if (grid.width > across) shownBlock = Math.max(1, Math.floor(across / grid.perRow));
  return {grid, ratio, shownBlock, fitsRoom: grid.perRow * shownBlock <= across, across, down};
}

// The map's canvas at the size the layout shows it, and what is said of
// its grid.
function sizeMap(layout) {
  const {grid, ratio, shownBlock, fitsRoom} = layout;
  canvas.style.width = `${(grid.perRow * shownBlock) / ratio}px`;
  canvas.style.height = `${(grid.rows * shownBlock) / ratio}px`;
  const scale = $('map-scale');
  scale.textContent = meta.grid ? scaleText(grid, meta.grid, shownBlock, fitsRoom) : '';
  scale.hidden = scale.textContent === '';
  $('map-frame').classList.toggle('scrolls', !fitsRoom);
  sayGrid(grid);
}
function sayGrid(grid) {
  const {blend, summary} = gridTexts(counts, grid);
  setText($('blend-note'), blend);
  setText($('summary'), summary);
}
// The layout with what is said of its grid in place above the map, the
// room measured again while that changes the grid.
function layOutSaid() {
  let layout = layOut();
  for (let i = 0; i < 3; ++i) {
    sayGrid(layout.grid);
    const next = layOut();
    if (sameGrid(next.grid, layout.grid)) return next;
    layout = next;
  }
  return layout;
}

const sameGrid = (a, b) => a && b && a.block === b.block && a.perRow === b.perRow && a.blocks === b.blocks;
let layoutRun = 0;
let layouts = 0;  // made or found right so far
let shownLayout = null;

// Puts the grid on the canvas at its size on screen, the replay built (in
// slices) at the step shown; a layout asked for later stops this one.
async function setUpGrid(layout, progress = () => {}) {
  const run = ++layoutRun;
  const {grid} = layout;
  let replay = null;
  if (!sameGrid(grid, view.grid) || !view.replay) {
    replay = await inSlices(buildReplay(data, palette, grid, view.step), progress, () => run !== layoutRun);
    if (replay === null) return;
    // Caught up with the steps taken meanwhile, a slice at a time.
    const stepping = function* () {
      while (replay.step !== view.step) {
        seek(replay, replay.step + Math.max(-8192, Math.min(8192, view.step - replay.step)));
        yield 1;
      }
    };
    if (await inSlices(stepping(), progress, () => run !== layoutRun) === null) return;
    await nextTask();
    if (run !== layoutRun) return;
    seek(replay, view.step);  // a step or so taken since
  }
  shownLayout = layout;
  sizeMap(layout);
  if (replay) {
    view.grid = grid;
    view.replay = null;
    clearTimeout(checkpointJob);
    $('map-frame').hidden = false;
    $('inspect').hidden = false;
    $('map-problem').hidden = true;
    try {
      painter.setUp(grid, palette.background);
      view.replay = replay;
    } catch (error) {
      cannotDraw(grid, error.message);
    }
    timings.layoutSums = performance.now();
    if (view.replay) {
      scheduleCheckpoints(view.replay);
      // Chromium paints nothing onto a canvas larger than it draws; Firefox
      // throws.
      try {
        painter.paint(view.replay);
        if (painter.blank()) cannotDraw(grid, 'what it paints does not show');
      } catch (error) {
        cannotDraw(grid, error.message.replace(/\.$/, ''));
      }
    }
    canvas.dataset.block = String(grid.block);
    canvas.dataset.blocks = String(grid.blocks);
  }
  showState();
  ++layouts;
}

// Lays the grid out again when the room or the screen's pixels change.
function layOutAgain() {
  const layout = layOut();
  if (sameGrid(layout.grid, view.grid) && layout.ratio === shownLayout?.ratio && layout.shownBlock === shownLayout?.shownBlock && layout.fitsRoom === shownLayout?.fitsRoom) {
    ++layoutRun;  // the grid shown is right: a layout begun for another stops
    showOutlines();
    ++layouts;
    return;
  }
  setUpGrid(layout);
}
function watchDensity() {
  const ratio = window.devicePixelRatio || 1;
  matchMedia(`(resolution: ${ratio}dppx)`).addEventListener('change', () => {
    watchDensity();
    layOutAgain();
  }, {once: true});
}

async function start() {
  if (document.readyState === 'loading') await new Promise((resolve) => document.addEventListener('DOMContentLoaded', resolve, {once: true}));
  await nextTask();
  data = await inSlices(decodePageSlices(meta, take('layout-data'), take('move-data')), (share) => showProgress(0.5 * share));
  timings.moves = performance.now();
  await nextTask();
  palette = makePalette(meta, take('palette-data'), data);
  const asked = stepFromAddress(data.steps);
  view.step = clampStep(data, asked.step ?? 0);
  document.title = pageTitle(pageName, data);
  controls = setUpControls(data.steps, () => view.step, show);
  writeStep = followAddress(data.steps, () => view.step, controls.go, say);
  placeMarker = setUpOverview(data, take('overview-data'), meta.overview.height, controls.go, () => view.step);
  setUpSearch(data, () => view.step, (file, words) => {
    view.found = file;
    view.foundWords = words;
    $('search-result').textContent = '';  // said again when asked again
    showFound();
    showOutlines();
  });
  setUpInspection(canvas, () => ({grid: view.replay ? view.grid : null, block: inspectedBlock()}), (b, how) => {
    if (b !== null) {
      view.inspected = b < 0 ? -1 : view.grid.first[b];
      showInspection();
    }
    if (how === 'enter') $('said').textContent = $('inspect').textContent;
    showOutlines();
  });
  drawLegend(palette, data.highestID);
  showCounters();
  await nextTask();
  await setUpGrid(layOut(), (share) => showProgress(0.5 + 0.5 * share));
  let resizeTimer = 0;
  window.addEventListener('resize', () => {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(() => {
      layOutAgain();
      placeLegendTicks(data.highestID);
    }, 150);
  });
  watchDensity();
  say(asked.words);
  // For the tests and the curious: the state, and a way to move it.
  window.diskcompactViewer = {
    get step() { return view.step; },
    steps: data.steps,
    get grid() {
      const {grid} = view;
      return {width: grid.width, height: grid.height, block: grid.block, blocks: grid.blocks, perRow: grid.perRow, rows: grid.rows, fits: grid.fits, drawn: view.replay !== null, shownBlock: shownLayout.shownBlock, ratio: shownLayout.ratio, room: [shownLayout.across, shownLayout.down]};
    },
    get layouts() { return layouts; },
    seek: (s) => controls.go(s),
    blockOf: (cell) => blockOf(view.grid, cell),
    timings,
  };
  for (const control of document.querySelectorAll('#controls button, #controls select, #controls input')) control.disabled = false;
  $('loading').hidden = true;
  timings.ready = performance.now();
  document.documentElement.dataset.ready = 'true';
}

// The map's room kept from the first paint: the counters as tall and as
// wide as they will be, the overview as large as its picture and the
// canvas as the grid the room gives, so that nothing moves when the page
// becomes ready. The script comes before the page's data, so that this is
// done before the browser reads the data: it may paint the page while it
// reads, and then already shows it laid out. The page is shown from here.
fitCounters();
writeCounters(counterTexts(counts, 0));
$('overview').style.aspectRatio = `${meta.overview.width} / ${meta.overview.height}`;
$('overview-caption').textContent = overviewCaption(counts, meta.overview);
sizeMap(layOutSaid());
drawOverlay(null, []);  // placed over the canvas, empty
document.documentElement.dataset.laidOut = 'true';
start();
