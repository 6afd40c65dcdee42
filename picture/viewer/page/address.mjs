// The address: the step it opens at (#step=N), the step written back as it changes, and a step typed into it followed.

export function stepFromAddress() {
  const match = /^#step=(\d+)$/.exec(location.hash);
  return match ? Number(match[1]) : null;
}

// Follows the address with go(step) when it names another step than
// current(); returns a function that writes a step into it, later while
// playing so that the history is not flooded.
export function followAddress(current, go) {
  window.addEventListener('hashchange', () => {
    const s = stepFromAddress();
    if (s !== null && s !== current()) go(s);
  });
  let timer = 0;
  return function writeStep(s, playing) {
    clearTimeout(timer);
    timer = setTimeout(() => history.replaceState(null, '', `#step=${s}`), playing ? 250 : 0);
  };
}
