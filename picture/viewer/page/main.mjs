// The page's start-up: reads and decodes its data, lays out the grid for the window (or as the page was made), replays to the step the address names, makes the checkpoints in slices while the page is in use, and wires the rest; a map the browser cannot draw is said in words.
import {decodePage} from './page_data.mjs';
import {makePalette} from './colour.mjs';
import {blockOf, makeGrid} from './grid.mjs';
import {clampStep, makeCheckpoints, seek, startReplay} from './replay.mjs';
import {placeNow, currentMove} from './compaction.mjs';
import {cannotDrawText, counterTexts, describeBlock, foundText, gridTexts, pageTitle, sliderText} from './words.mjs';
import {makeOverlay, makePainter} from './paint.mjs';
import {drawLegend, placeLegendTicks} from './legend.mjs';
import {setUpOverview} from './overview.mjs';
import {followAddress, stepFromAddress} from './address.mjs';
import {setUpControls} from './controls.mjs';
import {setUpSearch} from './search.mjs';
import {setUpInspection} from './inspect.mjs';

const timings = {start: performance.now()};
const $ = (id) => document.getElementById(id);
const text = (id) => $(id).textContent;
const meta = JSON.parse(text('meta-data'));
const data = decodePage(meta, text('layout-data'), text('move-data'));
timings.moves = performance.now();
const palette = makePalette(meta, data);

// The page's one state: the step shown, the grid, the replay on it (null
// while the map is not drawn), the file found (or -1) and what the search
// said, and the first cell of the block inspected (or -1), which names
// that block in whatever grid there is.
const asked = stepFromAddress(data.steps);
const view = {step: clampStep(data, asked.step ?? 0), grid: null, replay: null, found: -1, foundWords: '', inspected: -1};
let pageName = location.pathname.split('/').pop().replace(/\.html?$/i, '');
try {
  pageName = decodeURIComponent(pageName);
} catch {
  // kept as the address has it
}
document.title = pageTitle(pageName, data);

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
    if (view.step & 1) ranges.push([data.fileStart[file], data.fileSize[file], busy]);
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
function showInspection() {
  const b = inspectedBlock();
  setText($('inspect'), b < 0 ? 'Point at a block to see what it holds.' : describeBlock(data, view.grid, b, view.step));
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
function showState() {
  $('slider').value = String(view.step);
  $('slider').setAttribute('aria-valuetext', sliderText(data, view.step));
  for (const [id, lines] of Object.entries(counterTexts(data, view.step))) {
    const element = $(id);
    while (element.childElementCount < lines.length) element.appendChild(document.createElement('span'));
    for (const [i, line] of lines.entries()) setText(element.children[i], line);
  }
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
  const problem = $('map-problem');
  problem.textContent = cannotDrawText(grid, reason);
  problem.hidden = false;
}

function setUpGrid() {
  const fixed = meta.grid;
  let width;
  let height;
  if (fixed) {
    width = fixed.width;
    height = fixed.height;
  } else {
    const frame = $('map-section');
    width = Math.max(16, Math.floor(frame.clientWidth) - 2);
    height = Math.max(64, Math.floor(window.innerHeight * 0.6));
  }
  const grid = makeGrid(data.cells, meta.blockSides, width, height, fixed ? fixed.block : 0);
  view.grid = grid;
  view.replay = null;
  $('map-frame').hidden = false;
  $('inspect').hidden = false;
  $('map-problem').hidden = true;
  try {
    painter.setUp(grid, palette.background);
    view.replay = startReplay(data, palette, grid);
  } catch (error) {
    cannotDraw(grid, error.message);
  }
  timings.layoutSums = performance.now();
  if (view.replay) {
    scheduleCheckpoints(view.replay);
    seek(view.replay, view.step);
    painter.paint(view.replay);
    if (painter.blank()) cannotDraw(grid, 'what it paints does not show');
  }
  const {blend, summary} = gridTexts(data, grid);
  $('blend-note').textContent = blend;
  $('summary').textContent = summary;
  canvas.dataset.block = String(grid.block);
  canvas.dataset.blocks = String(grid.blocks);
  showState();
}

controls = setUpControls(data.steps, () => view.step, show);
writeStep = followAddress(data.steps, () => view.step, controls.go, say);
placeMarker = setUpOverview(data, text('overview-data'), meta.overview.height, controls.go, () => view.step);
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
let resizeTimer = 0;
window.addEventListener('resize', () => {
  clearTimeout(resizeTimer);
  resizeTimer = setTimeout(() => {
    if (!meta.grid) setUpGrid();
    else showOutlines();
    placeLegendTicks(data.highestID);
  }, 150);
});

drawLegend(palette, data.highestID);
setUpGrid();
say(asked.words);
// For the tests and the curious: the state, and a way to move it.
window.diskcompactViewer = {
  get step() { return view.step; },
  steps: data.steps,
  get grid() {
    const {grid} = view;
    return {width: grid.width, height: grid.height, block: grid.block, blocks: grid.blocks, perRow: grid.perRow, fits: grid.fits, drawn: view.replay !== null};
  },
  seek: (s) => controls.go(s),
  blockOf: (cell) => blockOf(view.grid, cell),
  timings,
};
timings.ready = performance.now();
document.documentElement.dataset.ready = 'true';
