// The search: a file number in, read by the page itself (never by the browser's check of a number field), what the file is and where it is now out, and its blocks outlined.
import {findFile} from './words.mjs';

// Wires the form; found(file, words) is told the file found, or -1, and
// what to say of it.
export function setUpSearch(data, current, found) {
  const input = document.getElementById('search-file');
  document.getElementById('search').addEventListener('submit', (event) => {
    event.preventDefault();
    const {file, words} = findFile(data, input.value, current());
    found(file, words);
  });
}
