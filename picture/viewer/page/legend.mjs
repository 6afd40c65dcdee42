// The legend: the colour bar from the data's samples, its round ticks with labels measured so that none touch, and the free and background swatches.
import {legendColours, pack} from './colour.mjs';
import {legendTicks} from './words.mjs';

// The pixels labels keep apart, as the pictures' words do.
const labelGap = 8;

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
  document.getElementById('free-swatch').style.background = `rgb(${palette.free.join(',')})`;
  document.getElementById('background-swatch').style.background = `rgb(${palette.background.join(',')})`;
  placeLegendTicks(highestID);
}

// The ticks for the bar's width as shown; again whenever that changes.
export function placeLegendTicks(highestID) {
  const legend = document.getElementById('legend');
  const ticks = document.getElementById('legend-ticks');
  ticks.textContent = '';
  const width = legend.clientWidth;
  if (width <= 0) return;
  const offset = legend.getBoundingClientRect().left + legend.clientLeft - ticks.getBoundingClientRect().left;
  // Each label measured as it is drawn, in whole pixels.
  const ruler = document.createElement('span');
  ruler.style.visibility = 'hidden';
  ticks.appendChild(ruler);
  const sizes = new Map();
  const labelSize = (text) => {
    if (!sizes.has(text)) {
      ruler.textContent = text;
      sizes.set(text, Math.ceil(ruler.getBoundingClientRect().width));
    }
    return sizes.get(text);
  };
  const placed = legendTicks(highestID, width, labelSize, labelGap);
  ruler.remove();
  ticks.dataset.width = String(width);  // what they were placed for
  for (const {place, start, text} of placed) {
    const mark = document.createElement('i');
    mark.style.left = `${offset + place}px`;
    const label = document.createElement('span');
    label.style.left = `${offset + start}px`;
    label.textContent = text;
    ticks.append(mark, label);
  }
}
