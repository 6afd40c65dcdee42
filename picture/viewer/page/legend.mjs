// The legend: the colour bar from the data's samples, its ticks, and the free and background swatches.
import {legendColours, pack} from './colour.mjs';
import {legendTicks} from './words.mjs';

export function drawLegend(palette, highestID) {
  const legend = document.getElementById('legend');
  const colours = legendColours(palette);
  legend.width = colours.length;
  const legendContext = legend.getContext('2d');
  const bar = legendContext.createImageData(legend.width, legend.height);
  const barPixels = new Uint32Array(bar.data.buffer);
  for (const [x, rgb] of colours.entries()) {
    const colour = pack(...rgb);
    for (let y = 0; y < legend.height; ++y) barPixels[y * legend.width + x] = colour;
  }
  legendContext.putImageData(bar, 0, 0);
  const ticks = document.getElementById('legend-ticks');
  ticks.textContent = '';
  for (const {at, text} of legendTicks(highestID)) {
    const span = document.createElement('span');
    span.style.left = `${at}%`;
    span.textContent = text;
    ticks.appendChild(span);
  }
  document.getElementById('free-swatch').style.background = `rgb(${palette.free.join(',')})`;
  document.getElementById('background-swatch').style.background = `rgb(${palette.background.join(',')})`;
}
