// The controls and keys: play and pause, first, back, forward and last, the speed, the slider, and Space, the arrows, Home and End.

// Wires the controls to seek(step) and current() (the step shown); returns
// go(step), which pauses and seeks, and whether the page plays.
export function setUpControls(steps, current, seek) {
  const $ = (id) => document.getElementById(id);
  const slider = $('slider');
  slider.max = String(steps);
  let playing = false;
  let lastTime = 0;
  let carried = 0;
  function rate() {
    const chosen = Number($('speed').value);
    return chosen > 0 ? chosen : Math.max(1, steps / 60);
  }
  function label(text, name) {
    $('play').textContent = text;
    $('play').setAttribute('aria-label', name);
    $('play').title = name;
    // Those who hear the counters hear them once playing stops.
    $('counters').setAttribute('aria-busy', String(playing));
  }
  function pause() {
    playing = false;
    label('▶ Play', 'Play (Space)');
  }
  function frame(time) {
    if (!playing) return;
    carried += ((time - lastTime) / 1000) * rate();
    lastTime = time;
    const whole = Math.floor(carried);
    carried -= whole;
    if (whole > 0) seek(current() + whole);
    if (current() >= steps) {
      pause();
      return;
    }
    requestAnimationFrame(frame);
  }
  function play() {
    if (current() >= steps) seek(0);
    playing = true;
    carried = 0;
    lastTime = performance.now();
    label('❚❚ Pause', 'Pause (Space)');
    requestAnimationFrame(frame);
  }
  const toggle = () => (playing ? pause() : play());
  const go = (target) => {
    pause();
    seek(target);
  };
  $('play').addEventListener('click', toggle);
  $('first').addEventListener('click', () => go(0));
  $('last').addEventListener('click', () => go(steps));
  $('back').addEventListener('click', () => go(current() - 1));
  $('forward').addEventListener('click', () => go(current() + 1));
  slider.addEventListener('input', () => go(Number(slider.value)));
  document.addEventListener('keydown', (event) => {
    const target = event.target;
    const typing = target instanceof HTMLInputElement && target.type !== 'range';
    if (typing || target instanceof HTMLSelectElement || event.altKey || event.ctrlKey || event.metaKey) return;
    if (target instanceof HTMLButtonElement && (event.key === ' ' || event.key === 'Enter')) return;
    const actions = {' ': toggle, ArrowLeft: () => go(current() - 1), ArrowRight: () => go(current() + 1), Home: () => go(0), End: () => go(steps)};
    const action = actions[event.key];
    if (!action) return;
    event.preventDefault();
    action();
  });
  return {go, playing: () => playing};
}
