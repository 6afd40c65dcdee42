// Starts Debian's Chromium or Firefox ESR headless through puppeteer-core for the viewer's tests and benchmark (Chromium over its DevTools protocol, Firefox over WebDriver BiDi), with every request watched: only the page itself and data: URLs may load.
import assert from 'node:assert/strict';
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

export const engines = ['chromium', 'firefox'];

// The engine the tests run in: VIEWER_BROWSER, which run_browser_tests.sh
// sets, or Chromium.
export function engine() {
  const name = process.env.VIEWER_BROWSER || 'chromium';
  if (!engines.includes(name)) throw new Error(`VIEWER_BROWSER is ${name}, not one of ${engines.join(', ')}`);
  return name;
}

export function browserPath(name = engine()) {
  return name === 'firefox' ? process.env.FIREFOX || '/usr/bin/firefox-esr' : process.env.CHROMIUM || '/usr/bin/chromium';
}

// Firefox's profile holds still and stays off the network, beside what
// puppeteer and Firefox's remote agent already set: no telemetry, no
// first-run or welcome page, no update, blocklist, region or connectivity
// checks, no prefetching; and no fingerprinting protection, which would
// add noise to what a canvas reads back.
const firefoxPrefs = {
  'toolkit.telemetry.enabled': false,
  'toolkit.telemetry.unified': false,
  'toolkit.telemetry.archive.enabled': false,
  'toolkit.telemetry.server': '',
  'datareporting.usage.uploadEnabled': false,
  'browser.aboutwelcome.enabled': false,
  'startup.homepage_welcome_url': '',
  'startup.homepage_first_run_url': '',
  'trailhead.firstrun.didSeeAboutWelcome': true,
  'browser.startup.firstrunSkipsHomepage': true,
  'app.update.auto': false,
  'app.update.staging.enabled': false,
  'extensions.blocklist.enabled': false,
  'extensions.systemAddon.update.enabled': false,
  'browser.region.network.url': '',
  'browser.region.update.enabled': false,
  'browser.search.geoip.url': '',
  'network.connectivity-service.enabled': false,
  'network.captive-portal-service.enabled': false,
  'network.dns.disablePrefetch': true,
  'network.prefetch-next': false,
  'network.predictor.enabled': false,
  'privacy.resistFingerprinting': false,
  'privacy.fingerprintingProtection': false,
};

const defaultViewport = {width: 1280, height: 900, deviceScaleFactor: 1};

// Every problem of every page openPage opened in a browser, kept until the
// browser closes, so that one arriving after a test looked is still seen.
const seen = new WeakMap();

// colorScheme is what prefers-color-scheme says, 'light' or 'dark', and
// not the system's: set when the browser starts, since Firefox over
// WebDriver BiDi cannot emulate media features (page.emulateMediaFeatures
// needs Chromium's protocol).
export async function launch(puppeteer, name = engine(), {colorScheme = 'light'} = {}) {
  if (!['light', 'dark'].includes(colorScheme)) throw new Error(`colorScheme ${colorScheme}: neither light nor dark`);
  const dark = colorScheme === 'dark';
  const profile = mkdtempSync(join(tmpdir(), `viewer-${name}-`));
  // Gone even when the tests throw, or the browser fails to start.
  const removeProfile = () => rmSync(profile, {recursive: true, force: true});
  process.once('exit', removeProfile);
  let browser;
  if (name === 'firefox') {
    browser = await puppeteer.launch({
      browser: 'firefox', protocol: 'webDriverBiDi', executablePath: browserPath(name), headless: true, userDataDir: profile,
      extraPrefsFirefox: {...firefoxPrefs, 'layout.css.prefers-color-scheme.content-override': dark ? 0 : 1},
      defaultViewport,
      // No crash report is sent, and none waits for a user to send it.
      env: {...process.env, MOZ_CRASHREPORTER_DISABLE: '1'},
    });
  } else {
    const args = [
      '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      `--user-data-dir=${profile}`, `--blink-settings=preferredColorScheme=${dark ? 0 : 1}`,
    ];
    if (process.getuid?.() === 0) args.push('--no-sandbox');  // Chromium refuses its sandbox to root
    browser = await puppeteer.launch({executablePath: browserPath(name), headless: true, args, pipe: true, defaultViewport});
  }
  const problems = [];
  seen.set(browser, problems);
  return {
    browser,
    engine: name,
    problems,
    close: async () => {
      await browser.close();
      removeProfile();
      process.removeListener('exit', removeProfile);
    },
  };
}

// Opens a page file and records every problem: a request for anything
// but the page or a data: URL (refused), a console error or warning, an
// uncaught exception. They are the page's, and the browser's too.
// options.beforeLoad runs in the page before any of its own script;
// options.ready false does not wait for the page to be ready;
// options.slowdown runs the page's processor that many times slower, in
// Chromium (whose protocol can), so that it reads the page in many pieces,
// painting between them, as a busy machine would.
export async function openPage(browser, file, hash = '', viewport = null, options = {}) {
  const page = await browser.newPage();
  if (viewport) await page.setViewport(viewport);
  if (options.slowdown && engine() === 'chromium') {
    await (await page.createCDPSession()).send('Emulation.setCPUThrottlingRate', {rate: options.slowdown});
  }
  if (options.beforeLoad) await page.evaluateOnNewDocument(options.beforeLoad);
  const problems = [];
  const all = seen.get(browser);
  const problem = (text) => {
    problems.push(text);
    all?.push(`${file}${hash}: ${text}`);
  };
  const pageUrl = pathToFileURL(file).href;
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    const url = request.url();
    if (url.startsWith('data:') || url.split('#')[0] === pageUrl) {
      request.continue();
    } else {
      problem(`request for ${url}`);
      request.abort();
    }
  });
  // Chromium names a warning 'warning', WebDriver BiDi 'warn'.
  page.on('console', (message) => {
    if (['error', 'warning', 'warn', 'assert'].includes(message.type())) problem(`console ${message.type()}: ${message.text()}`);
  });
  let thrown;
  const uncaught = new Promise((resolve) => { thrown = resolve; });
  page.on('pageerror', (error) => {
    problem(`uncaught: ${error.message}`);
    thrown();
  });
  page.on('requestfailed', (request) => {
    if (!request.url().startsWith('data:') && request.url().split('#')[0] !== pageUrl) return;
    problem(`failed to load ${request.url().slice(0, 80)}`);
  });
  await page.goto(pageUrl + hash, {waitUntil: 'load', timeout: 120000});
  // An exception before the page is ready fails at once, rather than
  // when the wait for it runs out.
  if (options.ready !== false) {
    const ready = page.waitForFunction(() => document.documentElement.dataset.ready === 'true', {timeout: 120000});
    ready.catch(() => {});
    if (await Promise.race([ready.then(() => true), uncaught.then(() => false)]) !== true) {
      throw new Error(`${file}${hash} threw before it was seen ready: ${problems.join('; ')}`);
    }
  }
  return {page, problems};
}

// A test suite's checks, run one after another: check says ok or FAIL with
// the start of the error's stack and goes on to the next, running `after`
// either way; checkNoProblems, the last check, looks at every problem a
// browser's pages had (launch's problems) a moment after the others, so
// that one arriving after a check looked, or on a page no check asked, is
// seen; finish fails the process if any check failed.
export function suite({after = async () => {}} = {}) {
  let failures = 0;
  async function check(name, body) {
    try {
      await body();
      console.log(`ok   ${name}`);
    } catch (error) {
      ++failures;
      console.log(`FAIL ${name}\n     ${String(error.stack || error).split('\n').slice(0, 6).join('\n     ')}`);
    }
    await after();
  }
  async function checkNoProblems(problems) {
    await check('no page made a request, a console error or warning, or threw', async () => {
      await new Promise((resolve) => setTimeout(resolve, 100));
      assert.deepEqual(problems, []);
    });
  }
  function finish() {
    if (failures === 0) return;
    console.log(`${failures} failed`);
    process.exit(1);
  }
  return {check, checkNoProblems, finish};
}
