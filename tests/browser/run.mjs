// End-to-end tests of the web configurator in headless Chromium (Debian's
// /usr/bin/chromium driven by playwright-core; no browser is downloaded).
// Starts `ddhost serve` against the simulated transmitter on 127.0.0.1, runs
// the checks in order, takes a screenshot of each main screen and prints
// "N passed, N failed". Exit status 0 only when all passed. A second
// `ddhost serve` on 127.0.0.1 acts as one beyond loopback
// (VLK_SERVE_BEYOND_LOOPBACK=1): HTTPS with the self-signed certificate it
// makes, which Chromium is told to accept by its key's hash on the command
// line, and a login with the token.
//
//   VLK_DDHOST=build/bin/ddhost VLK_SCREENSHOTS=build/browser-screenshots node run.mjs
import { spawn, spawnSync } from 'node:child_process';
import { X509Certificate, createHash } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const ddhost = process.env.VLK_DDHOST || path.join(root, 'build/bin/ddhost');
const shots = process.env.VLK_SCREENSHOTS || path.join(root, 'build/browser-screenshots');
const browserPath = process.env.VLK_CHROMIUM || '/usr/bin/chromium';
const WAIT = 20000; // bound of every wait for a condition
mkdirSync(shots, { recursive: true });

// ddhost serve on a port the system picks, with a simulated transmitter in
// its factory state (a state file of its own, in a fresh folder); resolves
// with what it prints: the URL, and beyond loopback the token.
const stateDir = mkdtempSync(path.join(tmpdir(), 'vlk-sim-'));
function startServer(name, env = {}) {
  const device = `sim:${path.join(stateDir, `${name}.json`)}`;
  const child = spawn(ddhost, ['serve', '--listen', '127.0.0.1:0', '--device', device], {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, XDG_STATE_HOME: path.join(stateDir, `${name}-state`), ...env },
  });
  let out = '';
  let err = '';
  child.stderr.on('data', (d) => { err += d; });
  const started = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`ddhost serve printed no address in time: ${out} ${err}`)), WAIT);
    child.stdout.on('data', (d) => {
      out += d;
      const m = /Open (https?:\/\/127\.0\.0\.1:\d+\/) in a browser\n(?:.*token at first visit: ([0-9a-f]+)\n)?/.exec(out);
      if (m && (m[1].startsWith('http:') || m[2])) { clearTimeout(timer); resolve({ url: m[1], token: m[2], out }); }
    });
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`ddhost serve ended (${code}): ${err}`)); });
  });
  return { child, started, url: started.then((s) => s.url) };
}

// The base64 SHA-256 of a certificate's public key, as Chromium's
// --ignore-certificate-errors-spki-list takes it.
function spkiHash(pemFile) {
  const pem = /-----BEGIN CERTIFICATE-----[^-]+-----END CERTIFICATE-----/.exec(readFileSync(pemFile, 'utf8'))[0];
  const spki = new X509Certificate(pem).publicKey.export({ type: 'spki', format: 'der' });
  return createHash('sha256').update(spki).digest('base64');
}

const results = [];
async function check(name, fn) {
  try {
    await fn();
    results.push([name, true]);
    console.log(`ok   - ${name}`);
  } catch (e) {
    results.push([name, false]);
    console.log(`FAIL - ${name}\n       ${String(e && e.stack ? e.stack : e).split('\n').slice(0, 4).join('\n       ')}`);
  }
}
function assert(cond, what) { if (!cond) throw new Error(what); }

const server = startServer('loopback');
const remote = startServer('remote', { VLK_SERVE_BEYOND_LOOPBACK: '1' });
const profile = mkdtempSync(path.join(tmpdir(), 'vlk-chromium-'));
let context;
let exitCode = 1;
try {
  const url = await server.url;
  const beyond = await remote.started;
  const certificate = path.join(stateDir, 'remote-state', 'ddhost', 'serve-tls.pem');
  context = await chromium.launchPersistentContext(profile, {
    executablePath: browserPath,
    headless: true,
    acceptDownloads: true,
    viewport: { width: 1280, height: 800 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      `--ignore-certificate-errors-spki-list=${spkiHash(certificate)}`],
  });
  const page = context.pages()[0] || (await context.newPage());
  page.setDefaultTimeout(WAIT);
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  const shot = (name) => page.screenshot({ path: path.join(shots, `${name}.png`) });
  const api = (p) => page.evaluate(async (p) => (await fetch(p)).json(), p);

  await check('the page opens and shows the online tree', async () => {
    await page.goto(url);
    await page.waitForSelector('body[data-ready="true"]');
    await page.waitForSelector('#tree-online a[data-menu="basic_setup_1_MENU"]');
    await page.waitForSelector('#menu-online .entry');
    assert((await page.textContent('#device-name')).includes('Altiro S'), 'device name');
    await shot('online');
  });

  await check('a request without the token is refused with 403', async () => {
    const status = await page.evaluate(async () => (await fetch('/api/lock', { method: 'POST', body: '{}' })).status);
    assert(status === 403, `status ${status}`);
  });

  await check('switching to German relabels menus and entries', async () => {
    await page.selectOption('#lang', 'de');
    await page.waitForFunction(() => document.querySelector('#tree-online a[data-menu="basic_setup_1_MENU"]').textContent === 'Grundabgleich');
    await page.waitForFunction(() => document.querySelector('#menu-online h2').textContent === 'MATRIXGRUPPENAUSWAHL');
    // A text without a German part falls back to English.
    await page.waitForFunction(() => document.querySelector('#tree-online a[data-menu="info_1_MENU"]') === null ||
      document.querySelector('#tree-online a[data-menu="info_1_MENU"]').textContent === 'info');
  });

  await check('locked entries show the level that opens them; unlocking opens them', async () => {
    await page.click('#tree-online a[data-menu="system_parameter_1_MENU"]');
    const row = '#menu-online .entry[data-var="DistanceUnit"]';
    await page.waitForSelector(`${row} .lock`);
    assert((await page.textContent(`${row} .lock`)).includes('Benutzer'), 'user level named');
    await page.fill('#unlock-code', '347');
    await page.click('#unlock');
    await page.waitForSelector('#access[data-level="user"]');
    await page.waitForSelector(`${row} select`);
    assert((await page.inputValue('#unlock-code')) === '', 'the code field is emptied');
  });

  await check('changing the distance unit writes it and relabels the units', async () => {
    const row = '#menu-online .entry[data-var="DistanceUnit"]';
    const before = (await api('/api/variable/DistanceUnit')).value;
    const target = before === 44 ? '45' : '44';
    await page.selectOption(`${row} select`, target);
    await page.waitForFunction((t) => {
      const s = document.querySelector('#menu-online .entry[data-var="DistanceUnit"] select');
      return s && s.value === t && document.querySelector('#menu-online .entry[data-var="DistanceUnit"].changed');
    }, target);
    const v = await api('/api/variable/DistanceUnit');
    assert(String(v.value) === target, `device value ${v.value}`);
    const cal = await api('/api/variable/EmptyCalibration');
    assert(cal.unit === (target === '44' ? '|en|ft' : '|en|m'), `unit ${cal.unit}`);
    await shot('online-de-unlocked');
  });

  await check('a date is edited as text and written to the device', async () => {
    await page.click('#tree-online a[data-menu="device_data"]');
    const row = '#menu-online .entry[data-var="date"]';
    await page.waitForSelector(`${row} input`);
    const target = (await page.inputValue(`${row} input`)) === '2025-03-01' ? '2025-03-02' : '2025-03-01';
    await page.fill(`${row} input`, target);
    await page.press(`${row} input`, 'Enter');
    await page.waitForSelector(`${row}.changed`);
    const v = await api('/api/variable/date');
    assert(v.value === target, `device value ${v.value}`);
  });

  await check('the access code shows as the access it gives, never as the code', async () => {
    await page.click('#tree-online a[data-menu="diagnostics_1_MENU"]');
    const row = '#menu-online .entry[data-var="OperationCode"]';
    await page.waitForSelector(`${row} input`);
    assert((await page.inputValue(`${row} input`)) === '', 'the field is empty');
    assert((await page.getAttribute(`${row} input`, 'placeholder')) === 'user level', 'the access it gives');
    assert(!(await page.textContent('#menu-online')).includes('347'), 'the code is not on the page');
  });

  await check('the offline tree edits the values held here, not the device', async () => {
    await page.click('#tabs button[data-tab="offline"]');
    await page.waitForSelector('#tree-offline a[data-menu="display_1_MENU_OFFLINE"]');
    await page.click('#tree-offline a[data-menu="display_1_MENU_OFFLINE"]');
    const row = '#menu-offline .entry[data-var="LanguageSet7"]';
    await page.waitForSelector(`${row} select`);
    const device = (await page.evaluate(async () => (await (await fetch('/api/read', {
      method: 'POST', headers: { 'X-VLK-Token': document.querySelector('meta[name="vlk-token"]').content },
      body: JSON.stringify({ names: ['LanguageSet7'] }) })).json())))[0].value;
    const options = await page.$$eval(`${row} select option`, (os) => os.map((o) => o.value));
    const other = options.find((o) => o !== String(device));
    await page.selectOption(`${row} select`, other);
    await page.waitForSelector(`${row}.changed`);
    const after = (await page.evaluate(async () => (await (await fetch('/api/read', {
      method: 'POST', headers: { 'X-VLK-Token': document.querySelector('meta[name="vlk-token"]').content },
      body: JSON.stringify({ names: ['LanguageSet7'] }) })).json())))[0].value;
    assert(after === device, `the device changed: ${device} -> ${after}`);
    await shot('offline');
  });

  await check('a table read shows every point of the progress up to 32', async () => {
    await page.click('#tabs button[data-tab="tables"]');
    await page.waitForSelector('#table-grid input');
    await page.evaluate(() => {
      window.seenProgress = [];
      new MutationObserver(() => window.seenProgress.push(document.querySelector('#progress-count').textContent))
        .observe(document.querySelector('#progress-count'), { childList: true, characterData: true, subtree: true });
    });
    await page.click('#table-read');
    await page.waitForFunction(() => document.querySelector('#progress-count').textContent === '32 / 32');
    await page.waitForFunction(() => document.querySelector('#progress-text').textContent === 'EXIT_READ_TABLE');
    const seen = await page.evaluate(() => window.seenProgress);
    for (let i = 1; i <= 32; ++i) assert(seen.includes(`${i} / 32`), `progress ${i} not shown (${seen.join(',')})`);
    assert(await page.locator('#table-plot canvas').count() > 0, 'the plot is drawn');
    await shot('tables');
  });

  await check('upload saves a data set file; compare lists it beside the device', async () => {
    await page.click('#tabs button[data-tab="datasets"]');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#ds-upload')]);
    const file = path.join(shots, 'altiro-dataset.json');
    await download.saveAs(file);
    const ds = JSON.parse(readFileSync(file, 'utf8'));
    assert(ds.format === 'ddhost-dataset/1' && 'DistanceUnit' in ds.values, 'data set content');
    // The file chosen again, one value changed: compare shows one difference.
    ds.values.tag = 'WEBTEST';
    await page.setInputFiles('#ds-file', { name: 'edited.json', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(ds)) });
    await page.waitForFunction(() => !document.querySelector('#ds-compare').disabled);
    await page.click('#ds-compare');
    await page.waitForSelector('#ds-compare-table tr[data-equal="false"]');
    const differ = await page.locator('#ds-compare-table tr[data-equal="false"]').count();
    assert(differ === 1, `${differ} rows differ`);
    await shot('datasets');
  });

  await check('a file that is no data set is refused on the page', async () => {
    await page.setInputFiles('#ds-file', { name: 'bad.json', mimeType: 'application/json', buffer: Buffer.from('{not json') });
    await page.waitForSelector('#message.error:not([hidden])');
    assert(await page.locator('#ds-download').isDisabled(), 'download stays disabled');
  });

  await check('observe draws live charts of the observe menu', async () => {
    await page.click('#tabs button[data-tab="observe"]');
    await page.waitForFunction(() => document.querySelectorAll('#observe-charts .chart').length === 7);
    await page.waitForFunction(() => document.querySelector('#observe-charts .chart .now').textContent.trim() !== '');
    await page.waitForTimeout(1500); // a few samples for the picture, not an assertion
    await shot('observe');
  });

  await check('diagnostics names the status bits', async () => {
    await page.click('#tabs button[data-tab="diagnostics"]');
    await page.waitForFunction(() => document.querySelectorAll('#diagnostics .status-byte').length === 5);
    const text = await page.textContent('#diagnostics');
    assert(/A111/.test(text) && /W681/.test(text), 'alarm and warning texts');
    await shot('diagnostics');
  });

  await check('a method asks through a dialog and runs when confirmed', async () => {
    await page.waitForSelector('#diag-methods button[data-method="Reset_Config_changed_Flag"]');
    await page.click('#diag-methods button[data-method="Reset_Config_changed_Flag"]');
    await page.waitForSelector('#prompt-dialog[open]');
    assert((await page.textContent('#prompt-text')).includes('Config Changed Flag'), 'prompt text');
    await page.click('#prompt-ok');
    await page.waitForSelector('#message:not([hidden])');
    await page.waitForFunction(() => /Reset_Config_changed_Flag: done/.test(document.querySelector('#message').textContent));
    // The device's "configuration changed" bit is cleared.
    await page.waitForFunction(() => {
      const bits = document.querySelectorAll('#diagnostics .status-byte[data-status="device_status"] .bit');
      return bits.length === 8 && bits[6].dataset.set === 'false';
    });
  });

  await check('beyond loopback the page logs in over HTTPS and holds only a session cookie', async () => {
    const login = await context.newPage();
    login.setDefaultTimeout(WAIT);
    login.on('pageerror', (e) => pageErrors.push(String(e)));
    assert(beyond.url.startsWith('https://'), `URL ${beyond.url}`);
    assert(/SHA-256 fingerprint ([0-9A-F]{2}:){31}[0-9A-F]{2}/.test(beyond.out), 'the fingerprint is printed');
    await login.goto(beyond.url);
    await login.waitForSelector('#token-dialog[open]');
    assert(!(await login.content()).includes(beyond.token), 'the page carries no token');
    await login.fill('#token-input', '0'.repeat(32));
    await login.click('#token-ok');
    await login.waitForFunction(() => document.querySelector('#token-error').textContent.includes('not the token'));
    await login.waitForSelector('#token-dialog[open]');
    await login.fill('#token-input', beyond.token);
    await login.click('#token-ok');
    await login.waitForSelector('body[data-ready="true"]');
    await login.waitForSelector('#menu-online .entry');
    const cookies = await context.cookies(beyond.url);
    const session = cookies.find((c) => c.name === 'vlk_session');
    assert(session && session.httpOnly && session.secure && session.sameSite === 'Strict',
      `session cookie ${JSON.stringify(session)}`);
    assert(!(await login.evaluate(() => document.cookie)).includes('vlk_session'), 'the script cannot read the cookie');
    // The page's own requests carry the session: a change goes through.
    await login.fill('#unlock-code', '347');
    await login.click('#unlock');
    await login.waitForSelector('#access[data-level="user"]');
    await login.screenshot({ path: path.join(shots, 'beyond-loopback.png') });
    await login.close();
  });

  await check('the universal tab shows what the universal commands tell', async () => {
    await page.click('#tabs button[data-tab="universal"]');
    await page.waitForSelector('#universal .universal-part');
    const text = await page.textContent('#universal');
    assert(text.includes('loop current') && text.includes('LT-101'), text.slice(0, 300));
    assert(await page.isHidden('#mismatch'), 'no mismatch for the Altiro S');
    await shot('universal');
  });

  await check('another HART device gets the mismatch line and the universal view instead of the tree', async () => {
    const reset = spawnSync(ddhost, ['simulate', '--reset', '--profile', 'generic', '--state',
      path.join(stateDir, 'generic.json')], { encoding: 'utf8' });
    assert(reset.status === 0, reset.stderr);
    const other = startServer('generic');
    try {
      const otherPage = await context.newPage();
      otherPage.setDefaultTimeout(WAIT);
      otherPage.on('pageerror', (e) => pageErrors.push(String(e)));
      await otherPage.goto(await other.url);
      await otherPage.waitForSelector('body[data-ready="true"]');
      const line = await otherPage.textContent('#mismatch');
      assert(await otherPage.isVisible('#mismatch') && line.includes('another device'), line);
      assert(await otherPage.isHidden('#tabs button[data-tab="online"]'), 'the tree is offered');
      await otherPage.waitForSelector('#universal .universal-part');
      assert((await otherPage.textContent('#universal')).includes('Cum/h'), 'no flow unit');
      await otherPage.screenshot({ path: path.join(shots, 'other-device.png') });
      await otherPage.close();
    } finally {
      other.child.kill('SIGTERM');
    }
  });

  await check('the page raised no script error', async () => {
    assert(pageErrors.length === 0, pageErrors.join('\n'));
  });

  // The picture of the main screen for the README, from a fresh page.
  await page.selectOption('#lang', 'en');
  await page.goto(url);
  await page.waitForSelector('body[data-ready="true"]');
  await page.click('#tabs button[data-tab="online"]');
  await page.click('#tree-online a[data-menu="basic_setup_1_MENU"]');
  await page.waitForSelector('#menu-online .entry[data-var="TankShape"]');
  await shot('main');
  exitCode = results.every(([, ok]) => ok) ? 0 : 1;
} catch (e) {
  console.log(`FAIL - setup: ${e.stack || e}`);
  results.push(['setup', false]);
} finally {
  if (context) await context.close().catch(() => {});
  for (const s of [server, remote]) {
    s.child.kill('SIGTERM');
    await new Promise((resolve) => {
      if (s.child.exitCode !== null) resolve();
      s.child.on('exit', resolve);
      setTimeout(resolve, 5000);
    });
  }
  rmSync(profile, { recursive: true, force: true });
  rmSync(stateDir, { recursive: true, force: true });
}
const passed = results.filter(([, ok]) => ok).length;
console.log(`${passed} passed, ${results.length - passed} failed`);
process.exit(exitCode);
