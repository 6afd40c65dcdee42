// What the page modules' tests share: pages made by the built program and their data read back as the page's script reads it, the literal pass's trace of a map and its steps, and the maps they run on.
import {execFileSync} from 'node:child_process';
import {mkdtempSync, readFileSync, readdirSync, existsSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {after} from 'node:test';
import {decodePage} from '../../../picture/viewer/page/page_data.mjs';
import {makePalette} from '../../../picture/viewer/page/colour.mjs';
import {randomMap, stepLines} from '../maps.mjs';

export const picture = process.env.VIEWER_PICTURE;
export const reference = process.env.VIEWER_REFERENCE;
const examples = process.env.VIEWER_EXAMPLES;
if (!picture || !reference || !examples) throw new Error('VIEWER_PICTURE, VIEWER_REFERENCE and VIEWER_EXAMPLES name the programs and the examples');

export const work = mkdtempSync(join(tmpdir(), 'viewer-modules-'));
after(() => rmSync(work, {recursive: true, force: true}));

let made = 0;
// A map file of the text.
export function mapFile(text) {
  const file = join(work, `map-${++made}`);
  writeFileSync(file, `${text}\n`);
  return file;
}

// The sample maps and a few random ones, as {name, file}.
export function maps() {
  const list = readdirSync(examples).sort().filter((name) => existsSync(join(examples, name, 'test')))
    .map((name) => ({name, file: join(examples, name, 'test')}));
  for (const [digits, seed] of [[41, 5], [301, 7], [700, 11]]) list.push({name: `random-${digits}`, file: mapFile(randomMap(digits, seed))});
  // Runs of files of no cells, which the layout text writes as counts.
  list.push({name: 'empty-files', file: mapFile(randomMap(120, 5).replace(/(.{7})/g, `$1${'0'.repeat(12)}`))});
  return list;
}

// The page the program makes of the input, its data decoded as the page's
// script decodes it.
export function page(input, options = ['--map']) {
  const output = join(work, `page-${++made}.html`);
  execFileSync(picture, [...options, input, '-o', output], {stdio: ['ignore', 'ignore', 'pipe']});
  const html = readFileSync(output, 'utf8');
  const part = (id) => {
    const match = new RegExp(`<script type="[^"]*" id="${id}">([^<]*)</script>`).exec(html);
    if (!match) throw new Error(`no ${id} in the page`);
    return match[1];
  };
  const meta = JSON.parse(part('meta-data'));
  const data = decodePage(meta, part('layout-data'), part('move-data'));
  return {meta, data, palette: makePalette(meta, part('palette-data'), data)};
}

// The literal pass's trace of a map: its text, its lines as cells and
// the line after each half move.
export function literalTrace(map) {
  const text = execFileSync(reference, [map, 'trace'], {maxBuffer: 1 << 30}).toString();
  return {text, ...stepLines(text)};
}

// The plain grid's RGB bytes at each of the steps, from the literal pass.
export function plainGrid(map, width, height, block, steps) {
  return execFileSync(reference, [map, String(width), String(height), String(block), ...steps.map(String)], {maxBuffer: 1 << 30});
}
