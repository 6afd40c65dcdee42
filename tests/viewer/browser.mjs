// Starts Debian's Chromium headless through puppeteer-core for the viewer's tests and benchmark, with every request watched: only the page itself and data: URLs may load.
import {createRequire} from 'node:module';
import {mkdtempSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join, resolve} from 'node:path';
import {pathToFileURL} from 'node:url';

// Where tools/install-deps put puppeteer-core: VIEWER_NODE_MODULES, or the
// folder given on the command line.
export async function loadPuppeteer(modules) {
  const require = createRequire(join(resolve(modules), 'node_modules', 'index.js'));
  return require('puppeteer-core');
}

export function chromiumPath() {
  return process.env.CHROMIUM || '/usr/bin/chromium';
}

export async function launch(puppeteer) {
  const profile = mkdtempSync(join(tmpdir(), 'viewer-chromium-'));
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profile}`,
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');  // Chromium refuses its sandbox to root
  const browser = await puppeteer.launch({
    executablePath: chromiumPath(), headless: true, args, pipe: true,
    defaultViewport: {width: 1280, height: 900, deviceScaleFactor: 1},
  });
  return {
    browser,
    close: async () => {
      await browser.close();
      rmSync(profile, {recursive: true, force: true});
    },
  };
}

// Opens a page file and records every problem: a request for anything
// but the page or a data: URL (refused), a console error, an uncaught
// exception. options.beforeLoad runs in the page before any of its own
// script; options.ready false does not wait for the page to be ready.
export async function openPage(browser, file, hash = '', viewport = null, options = {}) {
  const page = await browser.newPage();
  if (viewport) await page.setViewport(viewport);
  if (options.beforeLoad) await page.evaluateOnNewDocument(options.beforeLoad);
  const problems = [];
  const pageUrl = pathToFileURL(file).href;
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    const url = request.url();
    if (url.startsWith('data:') || url.split('#')[0] === pageUrl) {
      request.continue();
    } else {
      problems.push(`request for ${url}`);
      request.abort();
    }
  });
  page.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'warning') problems.push(`console ${message.type()}: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`uncaught: ${error.message}`));
  page.on('requestfailed', (request) => {
    if (!request.url().startsWith('data:') && request.url().split('#')[0] !== pageUrl) return;
    problems.push(`failed to load ${request.url().slice(0, 80)}`);
  });
  await page.goto(pageUrl + hash, {waitUntil: 'load', timeout: 120000});
  if (options.ready !== false) await page.waitForFunction(() => document.documentElement.dataset.ready === 'true', {timeout: 120000});
  return {page, problems};
}
