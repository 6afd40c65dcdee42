// The page's texts: the counters at a step, what a block or a file holds, what a search or the address asked for and what was found, and what the grid, the overview, the legend and the title show.
import {FREE, fileOfId, moveOfFile} from './page_data.mjs';
import {fitTicks} from './ticks.mjs';
import {cellAt, currentMove, layoutFileAt, layoutFreeRun, noGapCount, placeNow, traceLine} from './compaction.mjs';

// A number with a comma between each three digits, as en-US writes it,
// without waiting for the browser's locale data on the first.
function format(n) {
  const [whole, part] = String(n).split('.');
  const digits = whole.replace(/\B(?=(\d{3})+$)/g, ',');
  return part === undefined ? digits : `${digits}.${part}`;
}
const cellRange = (start, count) => (count === 1 ? `cell ${format(start)}` : `cells ${format(start)}–${format(start + count - 1)}`);
const plural = (n, word) => `${format(n)} ${word}${n === 1 ? '' : 's'}`;

// The short counters' texts, by the id of the element each goes in, from
// the numbers they show: step s of steps, trace line `line` of lines,
// `moved` cells of cellsMoved, noGap files that found no gap.
function shortCounterTexts({s, steps, line, lines, moved, cellsMoved, noGap}) {
  return {
    'step-count': [`${format(s)} of ${format(steps)}`],
    'trace-line': [`${format(line)} of ${format(lines)}`, s === steps && line < lines ? ` (and the final list on ${format(lines)})` : ' '],
    'cells-moved': [`${format(moved)} of ${format(cellsMoved)}`],
    'no-gap': [format(noGap)],
  };
}

// The counters' texts at step s, by the id of the element each goes in,
// each as its lines: always as many lines for a counter, so that its box
// keeps its height from step to step. Each line after the first starts
// with the blank that joins it to the one before. At step 0 they need
// only the page's counts (steps, moveCount, lines, cellsMoved), which are
// known before its data is decoded.
export function counterTexts(data, s) {
  const m = currentMove(s);
  const texts = {};
  texts['move-count'] = [`${format(m + 1)} of ${format(data.moveCount)}`,
    ...(s === 0 ? [' (the layout)', ' '] : s & 1 ? [' new cells written,', ' old ones not yet freed'] : [' done', ' '])];
  if (m >= 0) {
    const file = data.moveFile[m];
    const size = data.fileSize[file];
    texts.moving = [`file ${format(data.fileId.at(file))} (${plural(size, 'cell')})`, ` from ${cellRange(data.fileStart.at(file), size)}`, ` to ${cellRange(data.moveTo[m], size)}`];
  } else {
    texts.moving = ['nothing yet', ' ', ' '];
  }
  return {...texts, ...shortCounterTexts({s, steps: data.steps, line: traceLine(data, s), lines: data.lines,
    moved: s === 0 ? 0 : data.movedBefore.at(s >> 1), cellsMoved: data.cellsMoved, noGap: noGapCount(data, s)})};
}

// The short counters' texts at the last step, where each is longest, from
// the page's counts alone (cells, highestID, moveCount, steps, lines,
// cellsMoved): the files that found no gap said as the most there can be,
// every file up to the highest that did not move.
export function lastShortCounterTexts(counts) {
  const line = counts.moveCount === 0 ? 1 : 1 + 2 * counts.cellsMoved;
  return shortCounterTexts({s: counts.steps, steps: counts.steps, line, lines: counts.lines, moved: counts.cellsMoved,
    cellsMoved: counts.cellsMoved, noGap: Math.max(0, counts.highestID + 1 - counts.moveCount)});
}

// What the slider says it is at, for those who hear it.
export const sliderText = (data, s) => `step ${format(s)} of ${format(data.steps)}, ${s === 0 ? 'the layout' : `move ${format(currentMove(s) + 1)}`}`;

// The page's title: the page's name and the map's size.
export const pageTitle = (name, data) => `${name || 'diskcompact viewer'}: ${plural(data.cells, 'cell')}, ${plural(data.moveCount, 'move')}`;

function describeFile(data, file, s) {
  const size = data.fileSize[file];
  const m = moveOfFile(data, file);
  let words = `file ${format(data.fileId.at(file))}, ${plural(size, 'cell')}; in the layout ${cellRange(data.fileStart.at(file), size)}`;
  const place = placeNow(data, file, s).map(([start, count]) => cellRange(start, count)).join(' and ');
  words += `; now ${place}`;
  if (m >= 0) {
    const [gapStart, gapCount] = layoutFreeRun(data, data.moveTo[m]);
    words += `; move ${format(m + 1)} (step ${format(2 * m + 1)}) takes it into the gap at ${cellRange(gapStart, gapCount)}`;
  } else {
    words += '; no gap before it has room, so it stays';
  }
  return words;
}

// What block b of the grid holds at step s: one file, free cells, or a
// blend, counted over its first 4,096 cells at most, of which `named`
// parts, the largest, are named.
export function describeBlock(data, grid, b, s, named = 6) {
  const start = grid.first[b];
  const count = grid.first[b + 1] - start;
  const held = new Map();
  const limit = Math.min(count, 4096);
  for (let cell = start; cell < start + limit; ++cell) {
    const c = cellAt(data, cell, s);
    held.set(c, (held.get(c) || 0) + 1);
  }
  const head = `Block ${format(b)}: ${cellRange(start, count)}. `;
  if (held.size === 1 && limit === count) {
    const [c] = held.keys();
    if (c === FREE) {
      const [gapStart, gapCount] = layoutFreeRun(data, start);
      return head + (layoutFileAt(data, start) < 0 ? `Free; in the layout part of the gap at ${cellRange(gapStart, gapCount)}.` : 'Free: its file has moved away.');
    }
    return head + describeFile(data, c, s) + '.';
  }
  const parts = [...held.entries()].sort((a, x) => x[1] - a[1]).slice(0, named)
    .map(([c, n]) => `${c === FREE ? 'free' : `file ${format(data.fileId.at(c))}`} (${n})`);
  // A list cut short ends with its ellipsis, and no full stop after it.
  const more = held.size > named ? ', …' : '';
  return head + `A blend of ${parts.join(', ')}${more}${limit < count ? ' in its first 4,096 cells.' : more ? '' : '.'}`;
}

// Digits as typed, their thousands apart, however many there are: a
// number past 2^53 is never rounded.
export function groupDigits(digits) {
  const plain = digits.replace(/^0+(?=\d)/, '');
  return plain.replace(/\B(?=(\d{3})+$)/g, ',');
}

// A text as the page echoes it: quoted, cut short when long.
const echo = (text) => `“${text.length > 24 ? `${text.slice(0, 23)}…` : text}”`;

// A whole number typed or put in the address: {digits} (without leading
// zeros, maybe too large for a Number), or {problem} saying what is wrong
// with it, `what` naming what it should be.
function readWhole(value, what) {
  const text = value.trim();
  if (text === '') return {problem: `Give a ${what}.`};
  if (/^\d+$/.test(text)) return {digits: groupDigits(text).replaceAll(',', '')};
  if (/^[-−]\s*\d+(\.\d*)?$/.test(text)) return {problem: `${echo(text)} is below 0; a ${what} is 0 or more.`};
  if (/^[+-]?(\d+[.,]\d*|[.,]\d+)$/.test(text)) return {problem: `${echo(text)} is not a whole number; a ${what} has no fraction.`};
  return {problem: `${echo(text)} is not a ${what}: digits only.`};
}

// The file a search for the text finds (its place among the files with
// cells, or -1), and what to say.
export function findFile(data, value, s) {
  const read = readWhole(value, 'file number');
  if (read.problem) return {file: -1, words: read.problem};
  const file = read.digits.length > 15 ? -1 : fileOfId(data, Number(read.digits));
  if (file < 0) {
    return {file: -1, words: data.highestID < 0 ? 'No file holds a cell on this disk.'
      : `No file ${groupDigits(read.digits)} with cells on this disk (the highest is ${format(data.highestID)}).`};
  }
  return {file, words: foundText(data, file, s)};
}

// What the search says of the file found, at step s.
export const foundText = (data, file, s) => `${describeFile(data, file, s)}. Outlined in blue.`;

// The step an address's text (what follows "#step=") asks for, at most
// the last, and what to say when it is not a step, or past the last:
// {step, words}, step null when there is none to go to.
export function stepAsked(value, steps) {
  const read = readWhole(value, 'step number');
  if (read.problem) return {step: null, words: `The address asks for no step: ${read.problem}`};
  if (read.digits.length > 15 || Number(read.digits) > steps) {
    return {step: steps, words: `The address asks for step ${groupDigits(read.digits)}; the last is ${format(steps)}, shown instead.`};
  }
  return {step: Number(read.digits), words: ''};
}

// How the grid shows the cells, and the page's summary line.
export function gridTexts(data, grid) {
  const blend = grid.fits
    ? `Each block of ${grid.block} × ${grid.block} pixels is one cell, ${format(grid.perRow)} to a row.`
    : `${format(data.cells)} cells on ${format(grid.blocks)} blocks: each block covers ${format(Math.floor(data.cells / grid.blocks))} or ${format(Math.ceil(data.cells / grid.blocks))} cells in a row, and its colour blends theirs in linear light.`;
  const summary = `${plural(data.cells, 'cell')}, ${data.highestID < 0 ? 'no files' : `files 0 to ${format(data.highestID)}`}, ${plural(data.moveCount, 'move')}, ${plural(data.lines, 'trace line')}; a grid of ${format(grid.perRow)} × ${format(grid.rows)} blocks.`;
  return {blend, summary};
}

// The legend's ticks along a bar `width` pixels long, at round files, by
// the labels' rule (ticks.mjs), labelSize(text) the whole pixels a label
// takes: [{file, place, start, text}], place the tick's pixel, start the
// label's. The labels keep `gap` pixels apart.
export function legendTicks(highestID, width, labelSize, gap) {
  const top = Math.max(0, highestID);
  const text = (v) => (v === 0 ? 'file 0' : format(v));
  const ticks = fitTicks({
    first: 0, last: top, low: 0, high: width, gap,
    place: (v) => Math.floor(((2 * v + 1) * width) / (2 * (top + 1))),
    labelSize: (v) => labelSize(text(v)),
  });
  return ticks.values.map((v, i) => ({file: v, place: ticks.places[i], start: ticks.labels[i].start, text: text(v)}));
}

// Why the map is not drawn, when the browser gives no canvas for it.
export function cannotDrawText(grid, reason) {
  return `This browser cannot draw the map as a canvas of ${format(grid.width)} × ${format(grid.height)} pixels (${reason}). ` +
    'The counters, controls and search work without it; a page made with a smaller --width, --height or --block draws it.';
}

// What the overview's rows and columns are: a printed line a row, or one
// line for every so many when there are more lines than rows.
export function overviewCaption(data, overview) {
  const per = (count, shown) => Math.round((10 * (count - 1)) / Math.max(1, shown - 1)) / 10;
  const rows = overview.height >= data.lines ? 'one row per printed line'
    : `one row per ${format(per(data.lines, overview.height))} printed lines (${format(overview.height)} of the ${format(data.lines)})`;
  const columns = overview.width >= data.cells ? 'one column per cell' : `one column per ${format(Math.round((10 * data.cells) / overview.width) / 10)} cells`;
  return `Time runs down: the layout at the top, the last line at the bottom; cells run left to right. ${rows[0].toUpperCase()}${rows.slice(1)}, ${columns}; click to go there.`;
}

// Whether a page made for a grid of its own (asked: its --width and
// --height) shows it smaller than made,
// and how (its blocks drawn at whole screen pixels each), or shows it
// larger than the window has room for.
export function scaleText(grid, asked, shownBlock, fitsRoom) {
  const made = `${format(asked.width)} × ${format(asked.height)} pixels in blocks of ${grid.block}`;
  if (shownBlock < grid.block) {
    return `Shown scaled: this page was made for a grid of ${made}; each block is drawn ${shownBlock} × ${shownBlock} screen pixels to fit the window` +
      (fitsRoom ? '.' : ', and the rest of the map scrolls into view.');
  }
  return fitsRoom ? '' : `This page was made for a grid of ${made}, larger than the window: the rest of the map scrolls into view.`;
}
