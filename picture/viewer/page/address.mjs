// The address: the step it opens at (#step=N), the step written back as it changes, a step typed into it followed, and one that is no step said and put right.
import {stepAsked} from './words.mjs';

// What the address asks for, read as a step (words.mjs's stepAsked):
// {step, words}, step 0 when it asks for nothing.
export function stepFromAddress(steps) {
  const hash = location.hash;
  if (hash === '' || hash === '#') return {step: 0, words: ''};
  let text = hash.startsWith('#step=') ? hash.slice('#step='.length) : hash.slice(1);
  try {
    text = decodeURIComponent(text);
  } catch {
    // left as it is: the words quote it so
  }
  return stepAsked(text, steps);
}

// Follows the address with go(step) when it names another step than
// current(), and when it names none or a step past the last, says so with
// say(words) and writes the step shown back; returns a function that
// writes a step into it, later while playing so that the history is not
// flooded.
export function followAddress(steps, current, go, say) {
  window.addEventListener('hashchange', () => {
    const {step, words} = stepFromAddress(steps);
    if (step !== null && step !== current()) go(step);
    if (!words) return;
    say(words);
    history.replaceState(null, '', `#step=${current()}`);
  });
  let timer = 0;
  return function writeStep(s, playing) {
    clearTimeout(timer);
    timer = setTimeout(() => history.replaceState(null, '', `#step=${s}`), playing ? 250 : 0);
  };
}
