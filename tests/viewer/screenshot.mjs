// Takes the screenshot of the viewer for docs/viewer.png with the tests' browser: the page at a step, a block pointed at, a file found.
//   node tests/viewer/screenshot.mjs MODULES PAGE.html OUTPUT.png STEP FILE
import {launch, loadPuppeteer, openPage} from './browser.mjs';

const [modules, file, output, step, found] = process.argv.slice(2);
const puppeteer = await loadPuppeteer(modules);
const {browser, close} = await launch(puppeteer);
try {
  const {page, problems} = await openPage(browser, file, `#step=${step}`, {width: 1280, height: 860, deviceScaleFactor: 1});
  await page.type('#search-file', found);
  await page.keyboard.press('Enter');
  const box = await (await page.$('#blocks')).boundingBox();
  await page.mouse.move(box.x + box.width * 0.4, box.y + box.height * 0.3);
  await page.screenshot({path: output});
  if (problems.length > 0) throw new Error(problems.join('; '));
} finally {
  await close();
}
