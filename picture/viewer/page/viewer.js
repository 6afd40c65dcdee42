// The diskcompact viewer's script: replays the page's moves over its layout on a block map, exactly as the animated block map draws it.
'use strict';
(() => {
  const timings = {start: performance.now()};
  const text = (id) => document.getElementById(id).textContent;
  const $ = (id) => document.getElementById(id);
  const meta = JSON.parse(text('meta-data'));
  const cells = meta.cells;
  const highestID = meta.highestID;
  const moveCount = meta.moves;
  const steps = 2 * moveCount;
  const files = highestID + 1;
  const FREE = -1;

  // Colours, computed in the same steps as colour_map.cpp: the viridis fit
  // by Horner's rule in doubles, rounded to bytes; the linear values of the
  // 256 levels come from the program, and the nearest level of a linear
  // value is found as the program finds it.
  const viridisFit = [
    [0.2777273272234177, 0.005407344544966578, 0.3340998053353061],
    [0.1050930431085774, 1.404613529898575, 1.384590162594685],
    [-0.3308618287255563, 0.214847559468213, 0.09509516302823659],
    [-4.634230498983486, -5.799100973351585, -19.33244095627987],
    [6.228269936347081, 14.17993336680509, 56.69055260068105],
    [4.776384997670288, -13.74514537774601, -65.35303263337234],
    [-5.435455855934631, 4.645852612178535, 26.3124352495832],
  ];
  const [[r0, g0, b0], [r1, g1, b1], [r2, g2, b2], [r3, g3, b3], [r4, g4, b4], [r5, g5, b5], [r6, g6, b6]] = viridisFit;
  // std::lround(std::clamp(value, 0.0, 1.0) * 255.0); Math.round agrees for
  // values of 0 and more.
  const toByte = (value) => (value <= 0 ? 0 : value >= 1 ? 255 : Math.round(value * 255));
  // Horner's rule from the highest power, as the program's loop runs it.
  const horner = (t, c0, c1, c2, c3, c4, c5, c6) => ((((((c6 * t + c5) * t + c4) * t + c3) * t + c2) * t + c1) * t + c0);
  function fileRgb(id) {
    const t = highestID <= 0 ? 0 : id / highestID;
    return [toByte(horner(t, r0, r1, r2, r3, r4, r5, r6)), toByte(horner(t, g0, g1, g2, g3, g4, g5, g6)),
      toByte(horner(t, b0, b1, b2, b3, b4, b5, b6))];
  }
  const linear = Uint32Array.from(meta.linear);
  const levels = new Uint8Array(65536);
  {
    const distance = (level, value) => Math.abs(linear[level] - value);
    let level = 0;
    for (let value = 0; value <= 65535; ++value) {
      while (level + 1 < 256 && distance(level + 1, value) < distance(level, value)) ++level;
      levels[value] = level;
    }
  }
  const nearest = (sum, count) => levels[Math.floor((sum + Math.floor(count / 2)) / count)];
  // Linear colours by file, made when first needed; the free colour last.
  const linearOf = new Uint32Array(3 * (files + 1));
  const linearMade = new Uint8Array(files + 1);
  function linearColour(cell) {
    const slot = cell === FREE ? files : cell;
    if (!linearMade[slot]) {
      const at = 3 * slot;
      if (cell === FREE) {
        for (let channel = 0; channel < 3; ++channel) linearOf[at + channel] = linear[meta.free[channel]];
      } else {
        const t = highestID <= 0 ? 0 : cell / highestID;
        linearOf[at] = linear[toByte(horner(t, r0, r1, r2, r3, r4, r5, r6))];
        linearOf[at + 1] = linear[toByte(horner(t, g0, g1, g2, g3, g4, g5, g6))];
        linearOf[at + 2] = linear[toByte(horner(t, b0, b1, b2, b3, b4, b5, b6))];
      }
      linearMade[slot] = 1;
    }
    return 3 * slot;
  }

  // The layout: where each file starts and how large it is.
  const fileStart = new Int32Array(files);
  const fileSize = new Uint8Array(files);
  const runs = [];  // [first cell, count, cell] of every run, in cell order
  {
    // A map's digits, but "(k)" stands for k times "00": files of no cells.
    const digits = text('layout-data');
    let at = 0;
    let entry = 0;
    for (let i = 0; i < digits.length; ++i, ++entry) {
      if (digits[i] === '(') {
        const close = digits.indexOf(')', i);
        const count = Number(digits.slice(i + 1, close));
        fileStart.fill(at, Math.min(files, (entry + 1) >> 1), Math.min(files, (entry + 1 + 2 * count) >> 1));
        entry += 2 * count - 1;
        i = close;
        continue;
      }
      const size = digits.charCodeAt(i) - 48;
      const id = entry >> 1;
      if ((entry & 1) === 0 && id < files) {
        fileStart[id] = at;
        fileSize[id] = size;
      }
      at += size;
    }
  }
  timings.layout = performance.now();
  // Files with cells above each ID, for the count of files that found no gap.
  const withCellsAbove = new Int32Array(files + 1);
  for (let id = files - 1; id >= 0; --id) withCellsAbove[id] = withCellsAbove[id + 1] + (fileSize[id] > 0 ? 1 : 0);

  // The moves, and the cells moved before each.
  const moveFile = new Int32Array(moveCount);
  const moveTo = new Int32Array(moveCount);
  const movedBefore = new Float64Array(moveCount + 1);
  const moveOfFile = new Int32Array(files).fill(-1);
  {
    const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';
    const value = new Int8Array(128).fill(-1);
    for (let i = 0; i < 64; ++i) value[alphabet.charCodeAt(i)] = i;
    const data = text('move-data');
    let at = 0;
    const next = () => {
      let number = 0;
      let scale = 1;
      for (;;) {
        const v = value[data.charCodeAt(at++)];
        if (v < 32) return number + v * scale;
        number += (v - 32) * scale;
        scale *= 32;
      }
    };
    let last = files;
    for (let m = 0; m < moveCount; ++m) {
      last -= next() + 1;
      moveFile[m] = last;
      moveTo[m] = next();
      moveOfFile[last] = m;
      movedBefore[m + 1] = movedBefore[m] + fileSize[last];
    }
  }

  timings.moves = performance.now();
  // The grid, by the block map's rule.
  let grid = null;
  function makeGrid(width, height, givenBlock) {
    let block = givenBlock;
    if (!block) {
      block = 1;
      for (let b = 16; b >= 1; --b) {
        if (Math.floor(width / b) * Math.floor(height / b) >= cells) {
          block = b;
          break;
        }
      }
    }
    const perRow = Math.max(1, Math.min(Math.floor(width / block), cells));
    const rowsMost = Math.max(1, Math.floor(height / block));
    const fits = cells <= perRow * rowsMost;
    const blocks = fits ? cells : perRow * rowsMost;
    const rows = fits ? Math.ceil(cells / perRow) : rowsMost;
    // first[i] = floor(i * cells / blocks), kept exact in integers.
    const first = new Int32Array(blocks + 1);
    const whole = Math.floor(cells / blocks);
    const part = cells - whole * blocks;
    let q = 0;
    let r = 0;
    for (let i = 1; i <= blocks; ++i) {
      q += whole;
      r += part;
      if (r >= blocks) {
        ++q;
        r -= blocks;
      }
      first[i] = q;
    }
    return {block, perRow, rows, blocks, fits, first, width: perRow * block, height: rows * block};
  }
  // The block holding the cell: first guess, then the exact bounds.
  function blockOf(cell) {
    const first = grid.first;
    let b = Math.min(grid.blocks - 1, Math.floor((cell * grid.blocks) / cells));
    while (first[b] > cell) --b;
    while (first[b + 1] <= cell) ++b;
    return b;
  }

  // Per block, the sum of its cells' linear colours; blocks changed since
  // the last paint are listed.
  let sums = null;
  let dirty = null;
  let dirtyList = null;
  let dirtyCount = 0;
  let tracking = true;  // whether changes are to be painted: not the checkpoints' replay
  let repaintAll = true;
  let step = 0;
  function markDirty(b) {
    if (!tracking || repaintAll || dirty[b]) return;
    dirty[b] = 1;
    if (dirtyCount < dirtyList.length) dirtyList[dirtyCount++] = b;
    else repaintAll = true;
  }
  function addRange(start, count, cell, sign) {
    const colour = linearColour(cell);
    const r = linearOf[colour];
    const g = linearOf[colour + 1];
    const bl = linearOf[colour + 2];
    const end = start + count;
    const first = grid.first;
    for (let b = blockOf(start); start < end; ++b) {
      const stop = Math.min(end, first[b + 1]);
      const n = (stop - start) * sign;
      sums[3 * b] += n * r;
      sums[3 * b + 1] += n * g;
      sums[3 * b + 2] += n * bl;
      markDirty(b);
      start = stop;
    }
  }
  function changeRange(start, count, from, to) {
    addRange(start, count, from, -1);
    addRange(start, count, to, 1);
  }
  // Half step h (1 to steps) writes the file's new cells when odd and
  // frees its old ones when even.
  function applyHalf(h, undo) {
    const m = (h - 1) >> 1;
    const file = moveFile[m];
    const size = fileSize[file];
    if (h & 1) changeRange(moveTo[m], size, undo ? file : FREE, undo ? FREE : file);
    else changeRange(fileStart[file], size, undo ? FREE : file, undo ? file : FREE);
  }
  // The layout's sums, walking the runs and the blocks side by side.
  function layoutSums() {
    const s = new Float64Array(3 * grid.blocks);
    const first = grid.first;
    let b = 0;
    const add = (start, end, colour) => {
      const r = linearOf[colour];
      const g = linearOf[colour + 1];
      const bl = linearOf[colour + 2];
      while (start < end) {
        while (first[b + 1] <= start) ++b;
        const stop = Math.min(end, first[b + 1]);
        const n = stop - start;
        s[3 * b] += n * r;
        s[3 * b + 1] += n * g;
        s[3 * b + 2] += n * bl;
        start = stop;
      }
    };
    const free = linearColour(FREE);
    let at = 0;
    for (let id = 0; id < files; ++id) {
      const size = fileSize[id];
      if (size === 0) continue;
      const start = fileStart[id];
      if (start > at) add(at, start, free);
      add(start, start + size, linearColour(id));
      at = start + size;
    }
    if (at < cells) add(at, cells, free);
    return s;
  }

  // Checkpoints: the sums every so many half steps, within a memory budget.
  const checkpointBudget = 128 * 1024 * 1024;
  let checkpoints = [];
  let checkpointEvery = 1;
  // Made after the page is ready, a slice at a time, on sums of their own;
  // a seek uses those made so far.
  let checkpointJob = 0;
  function buildCheckpoints() {
    // A block's sums fit 32 bits while it covers at most 65,537 cells.
    const exactIn32 = Math.ceil(cells / grid.blocks) * 65535 < 2 ** 32;
    const keep = (from) => (exactIn32 ? Uint32Array.from(from) : from.slice());
    const bytes = 3 * (exactIn32 ? 4 : 8) * grid.blocks;
    const count = Math.max(1, Math.min(64, Math.floor(checkpointBudget / bytes) - 1));
    checkpointEvery = Math.max(2, 2 * Math.ceil(steps / count / 2));
    checkpoints = [keep(sums)];
    clearTimeout(checkpointJob);
    const madeFor = grid;
    const own = sums.slice();
    let h = 0;
    const slice = () => {
      if (grid !== madeFor) return;
      const saved = sums;
      sums = own;
      tracking = false;
      const until = performance.now() + 25;
      while (h < steps && performance.now() < until) {
        const stop = Math.min(steps, h + 4096);
        while (h < stop) {
          applyHalf(++h, false);
          if (h % checkpointEvery === 0 || h === steps) checkpoints.push(keep(own));
        }
      }
      sums = saved;
      tracking = true;
      if (h < steps) checkpointJob = setTimeout(slice, 0);
      else timings.checkpoints = performance.now();
    };
    checkpointJob = setTimeout(slice, 0);
  }

  // Painting.
  const canvas = $('blocks');
  const context = canvas.getContext('2d', {willReadFrequently: true});
  let image = null;
  let pixels = null;
  const littleEndian = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;
  const pack = (r, g, b) => littleEndian ? (0xff000000 | (b << 16) | (g << 8) | r) >>> 0 : ((r << 24) | (g << 16) | (b << 8) | 0xff) >>> 0;
  const background = pack(...meta.background);
  function paintBlock(b) {
    const count = grid.first[b + 1] - grid.first[b];
    const colour = pack(nearest(sums[3 * b], count), nearest(sums[3 * b + 1], count), nearest(sums[3 * b + 2], count));
    fillBlock(b, colour);
  }
  function fillBlock(b, colour) {
    const B = grid.block;
    if (B === 1) {
      pixels[b] = colour;  // a row of blocks is a row of pixels
      return;
    }
    const x = (b % grid.perRow) * B;
    const y = Math.floor(b / grid.perRow) * B;
    for (let row = 0; row < B; ++row) {
      const at = (y + row) * grid.width + x;
      pixels.fill(colour, at, at + B);
    }
  }
  function paint() {
    if (repaintAll) {
      for (let b = 0; b < grid.blocks; ++b) paintBlock(b);
      for (let b = grid.blocks; b < grid.perRow * grid.rows; ++b) fillBlock(b, background);
      dirty.fill(0);
      context.putImageData(image, 0, 0);
    } else if (dirtyCount > 0) {
      let top = grid.rows;
      let bottom = -1;
      for (let i = 0; i < dirtyCount; ++i) {
        const b = dirtyList[i];
        dirty[b] = 0;
        paintBlock(b);
        const row = Math.floor(b / grid.perRow);
        top = Math.min(top, row);
        bottom = Math.max(bottom, row);
      }
      const B = grid.block;
      context.putImageData(image, 0, 0, 0, top * B, grid.width, (bottom - top + 1) * B);
    }
    dirtyCount = 0;
    repaintAll = false;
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
    grid = makeGrid(width, height, fixed ? fixed.block : 0);
    canvas.width = grid.width;
    canvas.height = grid.height;
    image = context.createImageData(grid.width, grid.height);
    pixels = new Uint32Array(image.data.buffer);
    dirty = new Uint8Array(grid.blocks);
    dirtyList = new Int32Array(Math.max(64, grid.blocks >> 3));
    dirtyCount = 0;
    sums = layoutSums();
    timings.layoutSums = performance.now();
    buildCheckpoints();
    const target = step;
    step = 0;
    repaintAll = true;
    seek(target, true);
    describeGrid();
  }

  // Moves the state to step target: from where it is, or from the nearest
  // checkpoint when that is closer.
  function seek(target, force) {
    target = Math.max(0, Math.min(steps, Math.round(target)));
    if (target === step && !force) return;
    // Checkpoints lie every checkpointEvery steps, and at the last step.
    const stepOfCheckpoint = (i) => Math.min(steps, i * checkpointEvery);
    let nearestIndex = Math.min(checkpoints.length - 1, Math.round(target / checkpointEvery));
    if (nearestIndex + 1 < checkpoints.length && Math.abs(stepOfCheckpoint(nearestIndex + 1) - target) < Math.abs(stepOfCheckpoint(nearestIndex) - target)) ++nearestIndex;
    const nearestStep = stepOfCheckpoint(nearestIndex);
    if (Math.abs(nearestStep - target) < Math.abs(step - target)) {
      sums.set(checkpoints[nearestIndex]);
      step = nearestStep;
      repaintAll = true;
      dirtyCount = 0;
    }
    // A long way changes more blocks than are worth listing.
    if (Math.abs(target - step) > grid.blocks / 8) repaintAll = true;
    while (step < target) applyHalf(++step, false);
    while (step > target) applyHalf(step--, true);
    paint();
    showState();
  }

  // What the page shows besides the blocks.
  const format = (n) => n.toLocaleString('en-US');
  const cellRange = (start, count) => count === 1 ? `cell ${format(start)}` : `cells ${format(start)}–${format(start + count - 1)}`;
  const currentMove = (s) => (s === 0 ? -1 : ((s + 1) >> 1) - 1);
  function traceLine(s) {
    if (s === 0) return 1;
    const m = currentMove(s);
    return 1 + 2 * movedBefore[m] + (s & 1 ? fileSize[moveFile[m]] : 2 * fileSize[moveFile[m]]);
  }
  function noGapCount(s) {
    if (s === 0) return 0;
    if (s === steps) return withCellsAbove[0] - moveCount;
    const m = currentMove(s);
    return withCellsAbove[moveFile[m] + 1] - m;
  }
  let hashTimer = 0;
  function showState() {
    $('slider').value = String(step);
    $('step-count').textContent = `${format(step)} of ${format(steps)}`;
    const m = currentMove(step);
    const moveText = step === 0 ? `0 of ${format(moveCount)} (the layout)`
      : `${format(m + 1)} of ${format(moveCount)}` + (step & 1 ? ', new cells written, old ones not yet freed' : ', done');
    $('move-count').textContent = moveText;
    if (m >= 0) {
      const file = moveFile[m];
      const size = fileSize[file];
      $('moving').textContent = `file ${format(file)} (${size} cell${size === 1 ? '' : 's'}) from ${cellRange(fileStart[file], size)} to ${cellRange(moveTo[m], size)}`;
    } else {
      $('moving').textContent = 'nothing yet';
    }
    const line = traceLine(step);
    $('trace-line').textContent = `${format(line)} of ${format(meta.lines)}` + (step === steps && line < meta.lines ? ` (and the final list on ${format(meta.lines)})` : '');
    $('cells-moved').textContent = `${format(movedBefore[step >> 1])} of ${format(meta.cellsMoved)}`;
    $('no-gap').textContent = format(noGapCount(step));
    drawOverlay();
    placeMarker();
    clearTimeout(hashTimer);
    hashTimer = setTimeout(() => history.replaceState(null, '', `#step=${step}`), playing ? 250 : 0);
  }

  // The overlay: the file moving now, and the file found by the search.
  const overlay = $('overlay');
  const overlayContext = overlay.getContext('2d');
  let found = -1;
  function outlineRange(start, count, colour, scale) {
    if (count <= 0) return;
    const B = grid.block;
    const seen = new Set();
    for (let cell = start; cell < start + count; ++cell) {
      const b = blockOf(cell);
      if (seen.has(b)) continue;
      seen.add(b);
      const x = (b % grid.perRow) * B * scale;
      const y = Math.floor(b / grid.perRow) * B * scale;
      overlayContext.strokeStyle = colour;
      overlayContext.lineWidth = 2;
      overlayContext.strokeRect(x - 1, y - 1, B * scale + 2, B * scale + 2);
    }
  }
  function drawOverlay() {
    const width = canvas.clientWidth || grid.width;
    const height = canvas.clientHeight || grid.height;
    const ratio = window.devicePixelRatio || 1;
    if (overlay.width !== Math.round(width * ratio) || overlay.height !== Math.round(height * ratio)) {
      overlay.width = Math.round(width * ratio);
      overlay.height = Math.round(height * ratio);
      overlay.style.width = `${width}px`;
      overlay.style.height = `${height}px`;
      overlay.style.left = `${canvas.offsetLeft + canvas.clientLeft - 0}px`;
      overlay.style.top = `${canvas.offsetTop + canvas.clientTop - 0}px`;
    }
    overlayContext.clearRect(0, 0, overlay.width, overlay.height);
    const scale = overlay.width / grid.width;
    const busy = getComputedStyle(document.documentElement).getPropertyValue('--busy').trim() || '#ff2d6f';
    const m = currentMove(step);
    if (m >= 0) {
      const file = moveFile[m];
      outlineRange(moveTo[m], fileSize[file], busy, scale);
      if (step & 1) outlineRange(fileStart[file], fileSize[file], busy, scale);
    }
    if (found >= 0) {
      const place = placeNow(found, step);
      for (const [start, count] of place) outlineRange(start, count, '#2f6bff', scale);
    }
  }

  // Where a file's cells are at step s: its layout place, its new place,
  // or both while it moves.
  function placeNow(file, s) {
    const m = moveOfFile[file];
    const size = fileSize[file];
    if (m < 0 || s < 2 * m + 1) return [[fileStart[file], size]];
    if (s === 2 * m + 1) return [[fileStart[file], size], [moveTo[m], size]];
    return [[moveTo[m], size]];
  }
  // The file whose layout cells hold the cell, or -1 for a free one, and the
  // layout's free run around a free cell.
  function layoutFileAt(cell) {
    let low = 0;
    let high = files - 1;
    while (low < high) {
      const mid = (low + high + 1) >> 1;
      if (fileStart[mid] <= cell) low = mid;
      else high = mid - 1;
    }
    for (let id = low; id >= 0 && fileStart[id] + fileSize[id] > cell - 9; --id) {
      if (fileStart[id] <= cell && cell < fileStart[id] + fileSize[id]) return id;
      if (fileStart[id] + fileSize[id] <= cell && fileSize[id] > 0) break;
    }
    return -1;
  }
  function layoutFreeRun(cell) {
    let start = cell;
    let end = cell + 1;
    while (start > 0 && layoutFileAt(start - 1) < 0) --start;
    while (end < cells && layoutFileAt(end) < 0) ++end;
    return [start, end - start];
  }
  let movesByTarget = null;
  function moveInto(cell) {
    if (!movesByTarget) {
      movesByTarget = new Int32Array(moveCount);
      for (let m = 0; m < moveCount; ++m) movesByTarget[m] = m;
      movesByTarget.sort((a, b) => moveTo[a] - moveTo[b]);
    }
    let low = 0;
    let high = moveCount - 1;
    let best = -1;
    while (low <= high) {
      const mid = (low + high) >> 1;
      if (moveTo[movesByTarget[mid]] <= cell) {
        best = movesByTarget[mid];
        low = mid + 1;
      } else {
        high = mid - 1;
      }
    }
    return best >= 0 && cell < moveTo[best] + fileSize[moveFile[best]] ? best : -1;
  }
  // What the cell holds at step s.
  function cellAt(cell, s) {
    const owner = layoutFileAt(cell);
    if (owner >= 0) {
      const m = moveOfFile[owner];
      return m >= 0 && s >= 2 * m + 2 ? FREE : owner;
    }
    const m = moveInto(cell);
    return m >= 0 && s >= 2 * m + 1 ? moveFile[m] : FREE;
  }
  function describeFile(file, s) {
    const size = fileSize[file];
    const m = moveOfFile[file];
    let words = `file ${format(file)}, ${size} cell${size === 1 ? '' : 's'}; in the layout ${cellRange(fileStart[file], size)}`;
    if (size === 0) return `file ${format(file)} has no cells`;
    const place = placeNow(file, s).map(([start, count]) => cellRange(start, count)).join(' and ');
    words += `; now ${place}`;
    if (m >= 0) {
      const [gapStart, gapCount] = layoutFreeRun(moveTo[m]);
      words += `; move ${format(m + 1)} (step ${format(2 * m + 1)}) takes it into the gap at ${cellRange(gapStart, gapCount)}`;
    } else {
      words += '; no gap before it has room, so it stays';
    }
    return words;
  }
  function describeBlock(b) {
    const start = grid.first[b];
    const count = grid.first[b + 1] - start;
    const held = new Map();
    const limit = Math.min(count, 4096);
    for (let cell = start; cell < start + limit; ++cell) {
      const c = cellAt(cell, step);
      held.set(c, (held.get(c) || 0) + 1);
    }
    const head = `Block ${format(b)}: ${cellRange(start, count)}. `;
    if (held.size === 1 && limit === count) {
      const [c] = held.keys();
      if (c === FREE) {
        const [gapStart, gapCount] = layoutFreeRun(start);
        return head + (layoutFileAt(start) < 0 ? `Free; in the layout part of the gap at ${cellRange(gapStart, gapCount)}.` : `Free: its file has moved away.`);
      }
      return head + describeFile(c, step) + '.';
    }
    const parts = [...held.entries()].sort((a, x) => x[1] - a[1]).slice(0, 6)
      .map(([c, n]) => `${c === FREE ? 'free' : `file ${format(c)}`} (${n})`);
    return head + `A blend of ${parts.join(', ')}${held.size > 6 ? ', …' : ''}${limit < count ? ' in its first 4,096 cells' : ''}.`;
  }
  function blockAtPointer(event) {
    const rect = canvas.getBoundingClientRect();
    const x = Math.floor(((event.clientX - rect.left - canvas.clientLeft) * grid.width) / canvas.clientWidth);
    const y = Math.floor(((event.clientY - rect.top - canvas.clientTop) * grid.height) / canvas.clientHeight);
    if (x < 0 || y < 0 || x >= grid.width || y >= grid.height) return -1;
    const b = Math.floor(y / grid.block) * grid.perRow + Math.floor(x / grid.block);
    return b < grid.blocks ? b : -1;
  }
  function inspectAt(event) {
    const b = blockAtPointer(event);
    $('inspect').textContent = b < 0 ? 'Point at a block to see what it holds.' : describeBlock(b);
  }
  canvas.addEventListener('pointermove', inspectAt);
  canvas.addEventListener('pointerdown', inspectAt);

  function search(event) {
    event.preventDefault();
    const value = $('search-file').value.trim();
    const file = Number(value);
    const result = $('search-result');
    if (value === '' || !Number.isInteger(file) || file < 0) {
      found = -1;
      result.textContent = 'Give a file number.';
    } else if (file >= files || fileSize[file] === 0) {
      found = -1;
      result.textContent = highestID < 0 ? 'No file holds a cell on this disk.'
        : `No file ${format(file)} with cells on this disk (the highest is ${format(highestID)}).`;
    } else {
      found = file;
      result.textContent = describeFile(file, step) + '. Outlined in blue.';
    }
    drawOverlay();
  }
  $('search').addEventListener('submit', search);

  // Legend: the colour bar, its ticks, and what a block means.
  function drawLegend() {
    const legend = $('legend');
    const legendContext = legend.getContext('2d');
    const bar = legendContext.createImageData(legend.width, legend.height);
    const barPixels = new Uint32Array(bar.data.buffer);
    for (let x = 0; x < legend.width; ++x) {
      const id = highestID <= 0 ? 0 : Math.round((x * highestID) / (legend.width - 1));
      const colour = pack(...(highestID < 0 ? meta.free : fileRgb(id)));
      for (let y = 0; y < legend.height; ++y) barPixels[y * legend.width + x] = colour;
    }
    legendContext.putImageData(bar, 0, 0);
    const ticks = $('legend-ticks');
    ticks.textContent = '';
    const top = Math.max(0, highestID);
    const marks = [0, 0.25, 0.5, 0.75, 1].map((f) => Math.round(f * top)).filter((v, i, all) => all.indexOf(v) === i);
    for (const v of marks) {
      const span = document.createElement('span');
      span.style.left = `${top === 0 ? 0 : (100 * v) / top}%`;
      span.textContent = v === 0 ? 'file 0' : format(v);
      ticks.appendChild(span);
    }
    $('free-swatch').style.background = `rgb(${meta.free.join(',')})`;
    $('background-swatch').style.background = `rgb(${meta.background.join(',')})`;
  }
  function describeGrid() {
    $('blend-note').textContent = grid.fits
      ? `Each block of ${grid.block} × ${grid.block} pixels is one cell, ${format(grid.perRow)} to a row.`
      : `${format(cells)} cells on ${format(grid.blocks)} blocks: each block covers ${format(Math.floor(cells / grid.blocks))} or ${format(Math.ceil(cells / grid.blocks))} cells in a row, and its colour blends theirs in linear light.`;
    const plural = (n, word) => `${format(n)} ${word}${n === 1 ? '' : 's'}`;
    $('summary').textContent = `${plural(cells, 'cell')}, ${highestID < 0 ? 'no files' : `files 0 to ${format(highestID)}`}, ${plural(moveCount, 'move')}, ${plural(meta.lines, 'trace line')}; a grid of ${format(grid.perRow)} × ${format(grid.rows)} blocks.`;
    canvas.dataset.block = String(grid.block);
    canvas.dataset.blocks = String(grid.blocks);
  }

  // Overview: the time-space picture, a marker at the current line, and a
  // click to go to the line under it.
  const overview = $('overview');
  overview.src = `data:image/png;base64,${text('overview-data')}`;
  const rowsShown = meta.overview.height;
  function placeMarker() {
    const line = traceLine(step) - 1;
    const row = rowsShown <= 1 || meta.lines <= 1 ? 0 : Math.round((line * (rowsShown - 1)) / (meta.lines - 1));
    $('overview-marker').style.top = `${((row + 0.5) * 100) / rowsShown}%`;
  }
  function stepOfLine(line) {
    if (line >= meta.lines - 1) return steps;
    let low = 0;
    let high = moveCount;
    while (low < high) {
      const mid = (low + high + 1) >> 1;
      if (2 * movedBefore[mid] <= line) low = mid;
      else high = mid - 1;
    }
    if (low < moveCount && line >= 2 * movedBefore[low] + fileSize[moveFile[low]]) return 2 * low + 1;
    return 2 * low;
  }
  overview.addEventListener('click', (event) => {
    const rect = overview.getBoundingClientRect();
    const y = event.clientY - rect.top - overview.clientTop;
    const row = Math.min(rowsShown - 1, Math.max(0, Math.floor((y * rowsShown) / overview.clientHeight)));
    const line = rowsShown <= 1 ? 0 : Math.floor((row * (meta.lines - 1)) / (rowsShown - 1));
    pause();
    seek(stepOfLine(line));
  });

  // Controls and keys.
  let playing = false;
  let lastTime = 0;
  let carried = 0;
  const slider = $('slider');
  slider.max = String(steps);
  function rate() {
    const chosen = Number($('speed').value);
    return chosen > 0 ? chosen : Math.max(1, steps / 60);
  }
  function frame(time) {
    if (!playing) return;
    carried += ((time - lastTime) / 1000) * rate();
    lastTime = time;
    const whole = Math.floor(carried);
    carried -= whole;
    if (whole > 0) seek(step + whole);
    if (step >= steps) {
      pause();
      return;
    }
    requestAnimationFrame(frame);
  }
  function play() {
    if (step >= steps) seek(0);
    playing = true;
    carried = 0;
    lastTime = performance.now();
    $('play').textContent = '❚❚ Pause';
    $('play').setAttribute('aria-label', 'Pause (Space)');
    $('play').title = 'Pause (Space)';
    requestAnimationFrame(frame);
  }
  function pause() {
    playing = false;
    $('play').textContent = '▶ Play';
    $('play').setAttribute('aria-label', 'Play (Space)');
    $('play').title = 'Play (Space)';
  }
  const toggle = () => (playing ? pause() : play());
  const go = (target) => {
    pause();
    seek(target);
  };
  $('play').addEventListener('click', toggle);
  $('first').addEventListener('click', () => go(0));
  $('last').addEventListener('click', () => go(steps));
  $('back').addEventListener('click', () => go(step - 1));
  $('forward').addEventListener('click', () => go(step + 1));
  slider.addEventListener('input', () => go(Number(slider.value)));
  document.addEventListener('keydown', (event) => {
    const target = event.target;
    const typing = target instanceof HTMLInputElement && target.type !== 'range';
    if (typing || target instanceof HTMLSelectElement || event.altKey || event.ctrlKey || event.metaKey) return;
    if (target instanceof HTMLButtonElement && (event.key === ' ' || event.key === 'Enter')) return;
    const actions = {' ': toggle, ArrowLeft: () => go(step - 1), ArrowRight: () => go(step + 1), Home: () => go(0), End: () => go(steps)};
    const action = actions[event.key];
    if (!action) return;
    event.preventDefault();
    action();
  });

  function stepFromAddress() {
    const match = /^#step=(\d+)$/.exec(location.hash);
    return match ? Number(match[1]) : null;
  }
  window.addEventListener('hashchange', () => {
    const s = stepFromAddress();
    if (s !== null && s !== step) go(s);
  });
  let resizeTimer = 0;
  window.addEventListener('resize', () => {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(() => {
      if (!meta.grid) setUpGrid();
      else drawOverlay();
    }, 150);
  });

  step = stepFromAddress() ?? 0;
  step = Math.max(0, Math.min(steps, step));
  drawLegend();
  setUpGrid();
  // For the tests and the curious: the state, and a way to move it.
  window.diskcompactViewer = {
    get step() { return step; },
    steps,
    get grid() { return {width: grid.width, height: grid.height, block: grid.block, blocks: grid.blocks, perRow: grid.perRow, fits: grid.fits}; },
    seek: (s) => go(s),
    blockOf: (cell) => blockOf(cell),
    timings,
  };
  timings.ready = performance.now();
  document.documentElement.dataset.ready = 'true';
})();
