// The overview: the time-space picture, a marker at the current line, a click, a drag or a finger to go to the step of the line under it, and Up and Down (a row), Page Up and Page Down (a tenth) while it has the focus.
import {stepOfLine, traceLine} from './compaction.mjs';

export function setUpOverview(data, picture, rowsShown, go, current) {
  const overview = document.getElementById('overview');
  const marker = document.getElementById('overview-marker');
  // No marker over the picture's empty box while it loads.
  overview.addEventListener('load', () => { marker.hidden = false; }, {once: true});
  overview.src = `data:image/png;base64,${picture}`;
  const rowOfStep = (s) => {
    const line = traceLine(data, s) - 1;
    return rowsShown <= 1 || data.lines <= 1 ? 0 : Math.round((line * (rowsShown - 1)) / (data.lines - 1));
  };
  const stepOfRow = (row) => stepOfLine(data, rowsShown <= 1 ? 0 : Math.floor((row * (data.lines - 1)) / (rowsShown - 1)));
  function seekAt(event) {
    const rect = overview.getBoundingClientRect();
    const y = event.clientY - rect.top - overview.clientTop;
    go(stepOfRow(Math.min(rowsShown - 1, Math.max(0, Math.floor((y * rowsShown) / overview.clientHeight)))));
  }
  let dragging = false;
  overview.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    dragging = true;
    overview.setPointerCapture(event.pointerId);
    seekAt(event);
  });
  overview.addEventListener('pointermove', (event) => {
    if (dragging) seekAt(event);
  });
  for (const type of ['pointerup', 'pointercancel']) overview.addEventListener(type, () => { dragging = false; });
  overview.addEventListener('dragstart', (event) => event.preventDefault());
  // The next row, `by` rows on, that shows another step than this one.
  function moveRows(by) {
    const now = current();
    const direction = Math.sign(by);
    for (let row = rowOfStep(now) + by; row >= 0 && row < rowsShown; row += direction) {
      const s = stepOfRow(row);
      if (direction > 0 ? s > now : s < now) return go(s);
    }
    return go(direction > 0 ? data.steps : 0);
  }
  overview.addEventListener('keydown', (event) => {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    const page = Math.max(1, Math.round(rowsShown / 10));
    const by = {ArrowUp: -1, ArrowDown: 1, PageUp: -page, PageDown: page}[event.key];
    if (by === undefined) return;
    event.preventDefault();
    event.stopPropagation();
    moveRows(by);
  });
  // Puts the marker at step s's line.
  return function placeMarker(s) {
    marker.style.setProperty('--at', `${((rowOfStep(s) + 0.5) * 100) / rowsShown}%`);
  };
}
