// The overview: the time-space picture, a marker at the current line, and a click to go to the step of the line under it.
import {stepOfLine, traceLine} from './compaction.mjs';

export function setUpOverview(data, picture, rowsShown, go) {
  const overview = document.getElementById('overview');
  const marker = document.getElementById('overview-marker');
  overview.src = `data:image/png;base64,${picture}`;
  overview.addEventListener('click', (event) => {
    const rect = overview.getBoundingClientRect();
    const y = event.clientY - rect.top - overview.clientTop;
    const row = Math.min(rowsShown - 1, Math.max(0, Math.floor((y * rowsShown) / overview.clientHeight)));
    const line = rowsShown <= 1 ? 0 : Math.floor((row * (data.lines - 1)) / (rowsShown - 1));
    go(stepOfLine(data, line));
  });
  // Puts the marker at step s's line.
  return function placeMarker(s) {
    const line = traceLine(data, s) - 1;
    const row = rowsShown <= 1 || data.lines <= 1 ? 0 : Math.round((line * (rowsShown - 1)) / (data.lines - 1));
    marker.style.top = `${((row + 0.5) * 100) / rowsShown}%`;
  };
}
