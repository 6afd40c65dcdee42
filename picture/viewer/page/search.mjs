// The search: a file number in, what the file is and where it is now out, and its blocks outlined.
import {findFile} from './words.mjs';

// Wires the form; found(file) is told the file found, or -1.
export function setUpSearch(data, current, found) {
  const input = document.getElementById('search-file');
  const result = document.getElementById('search-result');
  document.getElementById('search').addEventListener('submit', (event) => {
    event.preventDefault();
    const {file, words} = findFile(data, input.value, current());
    result.textContent = words;
    found(file);
  });
}
