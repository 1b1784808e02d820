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

// The device of the loopback server, which ddhost commands use beside it.
const device = `sim:${path.join(stateDir, 'loopback.json')}`;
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
  const words = {};
  for (const lang of ['en', 'de']) words[lang] = (await (await fetch(`${url}api/words?lang=${lang}`)).json()).words;
  // ddhost on the same device as the page, while the page is open.
  // Its state (the history of changes for undo) is the loopback server's.
  const env = { ...process.env, XDG_STATE_HOME: path.join(stateDir, 'loopback-state') };
  const ddhostRun = (...args) => spawnSync(ddhost, [...args, '--device', device], { encoding: 'utf8', timeout: WAIT, env });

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

  await check('the German page has no English words of its own left', async () => {
    await page.waitForFunction((t) => document.querySelector('#tabs button[data-tab="tables"]').textContent === t, words.de['tab.tables']);
    // Every word the page carries by key is the German one.
    const keyed = await page.$$eval('[data-word]', (es) => es.map((e) => [e.dataset.word, e.textContent]));
    for (const [key, text] of keyed) assert(text === words.de[key], `${key}: "${text}"`);
    const placeholders = await page.$$eval('[data-word-placeholder]', (es) => es.map((e) => [e.dataset.wordPlaceholder, e.placeholder]));
    for (const [key, text] of placeholders) assert(text === words.de[key], `${key}: "${text}"`);
    // The report comes in the page's language, as HTML or as a PDF to save.
    const pdf = await page.evaluate(async () => {
      const r = await fetch(document.querySelector('#report-pdf').href);
      return { href: document.querySelector('#report-pdf').getAttribute('href'), type: r.headers.get('content-type'),
        name: r.headers.get('content-disposition'), start: (await r.text()).slice(0, 5) };
    });
    assert(pdf.href === '/api/report?format=pdf&lang=de' && pdf.type === 'application/pdf' && pdf.start === '%PDF-' &&
      /filename="LT-101_\d{4}-\d{2}-\d{2}T\d{4}\.pdf"/.test(pdf.name), JSON.stringify(pdf));
    // And no English message of the page shows anywhere in its own parts.
    const own = await page.evaluate(() => [...document.querySelectorAll('header, nav, .tab.active .row, .hint, .entry .lock, .entry .ro, #status-summary')]
      .map((e) => e.innerText).join('\n'));
    for (const [key, en] of Object.entries(words.en)) {
      if (en === words.de[key] || en.length < 4 || en.includes('{')) continue;
      assert(!own.includes(en), `English "${en}" (${key}) on the German page`);
    }
  });

  await check('a wrong access code says it did not unlock', async () => {
    await page.fill('#unlock-code', '123');
    await page.click('#unlock');
    await page.waitForFunction((t) => document.querySelector('#message').textContent === t, words.de['unlock.failed']);
    assert(await page.locator('#message.error').count() === 1, 'shown as an error');
    assert((await page.getAttribute('#access', 'data-level')) === 'locked', 'still locked');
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

  await check('a choice is staged; discard drops it and the device keeps its value', async () => {
    const row = '#menu-online .entry[data-var="DistanceUnit"]';
    const before = (await api('/api/variable/DistanceUnit')).value;
    await page.selectOption(`${row} select`, before === 44 ? '45' : '44');
    await page.waitForSelector(`${row}.staged`);
    await page.waitForSelector('#changes:not([hidden])');
    assert(/^1 /.test(await page.textContent('#changes-text')), 'one change counted');
    assert((await api('/api/variable/DistanceUnit')).value === before, 'nothing written yet');
    await page.click('#changes-discard');
    await page.waitForSelector('#changes[hidden]', { state: 'attached' });
    await page.waitForFunction((b) => {
      const s = document.querySelector('#menu-online .entry[data-var="DistanceUnit"] select');
      return s && s.value === String(b) && !document.querySelector('#menu-online .entry.staged');
    }, before);
  });

  await check('staged changes are written together from the changes bar and relabel the units', async () => {
    const row = '#menu-online .entry[data-var="DistanceUnit"]';
    const before = (await api('/api/variable/DistanceUnit')).value;
    const target = before === 44 ? '45' : '44';
    await page.selectOption(`${row} select`, target);
    await page.waitForSelector(`${row}.staged`);
    await shot('changes-bar');
    await page.click('#changes-write');
    await page.waitForFunction((t) => {
      const s = document.querySelector('#menu-online .entry[data-var="DistanceUnit"] select');
      return s && s.value === t && document.querySelector('#menu-online .entry[data-var="DistanceUnit"].changed');
    }, target);
    const v = await api('/api/variable/DistanceUnit');
    assert(String(v.value) === target, `device value ${v.value}`);
    const cal = await api('/api/variable/EmptyCalibration');
    assert(cal.unit === (target === '44' ? '|en|ft' : '|en|m'), `unit ${cal.unit}`);
    assert(await page.isHidden('#changes'), 'the bar goes once written');
    await shot('online-de-unlocked');

    // Undo shows what it writes back, then the device has its former unit.
    await page.click('#undo');
    await page.waitForSelector('#confirm-dialog[open]');
    assert((await page.textContent('#confirm-body')).includes('→'), 'the values shown');
    await page.click('#confirm-ok');
    await page.waitForFunction(async (b) => (await (await fetch('/api/variable/DistanceUnit')).json()).value === b, before);
  });

  await check('an entry that starts a procedure asks first', async () => {
    await page.click('#tree-online a[data-menu="basic_setup_1_MENU"]');
    const row = '#menu-online .entry[data-var="StartMappingRecord"]';
    await page.waitForSelector(`${row} select`);
    const options = await page.$$eval(`${row} select option`, (os) => os.map((o) => o.value));
    await page.selectOption(`${row} select`, options.find((o) => o !== '0'));
    await page.click('#changes-write');
    await page.waitForSelector('#confirm-dialog[open]');
    await page.click('#confirm-cancel');
    assert((await api('/api/variable/StartMappingRecord')).value === 0, 'not started');
    await page.click('#changes-discard');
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

  await check('the tag takes lower case as upper case, says so and shows its limit', async () => {
    const row = '#menu-online .entry[data-var="tag"]';
    await page.waitForSelector(`${row} input`);
    const lang = await page.evaluate(() => document.documentElement.lang);
    await page.fill(`${row} input`, '');
    await page.type(`${row} input`, 'lt-7');
    assert((await page.inputValue(`${row} input`)) === 'LT-7', 'converted as typed');
    assert((await page.textContent(`${row} [data-testid="upper-case"]`)) === words[lang]['entry.upper_case'], 'said in the page\'s language');
    assert((await page.textContent(`${row} [data-testid="limit"]`)) === words[lang]['entry.at_most'].replace('{n}', '8'), 'the limit');
    await page.press(`${row} input`, 'Enter');
    await page.waitForSelector(`${row}.changed`);
    await page.waitForFunction(async () => (await (await fetch('/api/variable/tag')).json()).value.trim() === 'LT-7');
    await page.fill(`${row} input`, 'LT-101');
    await page.press(`${row} input`, 'Enter');
    await page.waitForFunction(async () => (await (await fetch('/api/variable/tag')).json()).value.trim() === 'LT-101');
  });

  await check('the access code shows as the access it gives, never as the code', async () => {
    await page.click('#tree-online a[data-menu="diagnostics_1_MENU"]');
    const row = '#menu-online .entry[data-var="OperationCode"]';
    await page.waitForSelector(`${row} input`);
    assert((await page.inputValue(`${row} input`)) === '', 'the field is empty');
    assert((await page.getAttribute(`${row} input`, 'placeholder')) === words.de['access.user'], 'the access it gives');
    assert(!(await page.textContent('#menu-online')).includes('347'), 'the code is not on the page');
  });

  await check('the search box finds a parameter and opens its menu at it', async () => {
    await page.fill('#find', 'empty calibr');
    await page.waitForSelector('#find-results .hit[data-name="EmptyCalibration"]');
    const text = await page.textContent('#find-results .hit[data-name="EmptyCalibration"]');
    assert(text.includes('Grundabgleich'), `the menu path: ${text}`);
    await page.click('#find-results .hit[data-name="EmptyCalibration"]');
    await page.waitForSelector('#menu-online .entry[data-var="EmptyCalibration"].found');
    assert(await page.isHidden('#find-results'), 'the results close');
    assert((await page.getAttribute('#tree-online a.current', 'data-menu')) === 'basic_setup_1_MENU', 'its menu is open');
    await shot('search');
  });

  const offlineEdit = {};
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
    Object.assign(offlineEdit, { device, other });
    await shot('offline');
  });

  await check('the offline values are saved as a data set and downloaded with their plan', async () => {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#off-save')]);
    assert(/^LT-101_\d{4}-\d{2}-\d{2}T\d{4}\.json$/.test(download.suggestedFilename()), `named from tag and time: ${download.suggestedFilename()}`);
    const file = path.join(shots, 'offline.json');
    await download.saveAs(file);
    const saved = JSON.parse(readFileSync(file, 'utf8'));
    assert(String(saved.values.LanguageSet7) === offlineEdit.other, `the edited value is saved: ${saved.values.LanguageSet7}`);
    await page.click('#off-download');
    await page.waitForSelector('#confirm-dialog[open] [data-testid="plan-writes"] li[data-name="LanguageSet7"]');
    await page.click('#confirm-ok');
    await page.waitForFunction(async (v) => String((await (await fetch('/api/variable/LanguageSet7')).json()).value) === v,
      offlineEdit.other);
    // The device's own value back for what follows.
    await page.click('#undo');
    await page.waitForSelector('#confirm-dialog[open]');
    await page.click('#confirm-ok');
    await page.waitForFunction(async (v) => String((await (await fetch('/api/variable/LanguageSet7')).json()).value) === v,
      String(offlineEdit.device));
  });

  await check('a table read shows every point of the progress up to 32', async () => {
    await page.click('#tabs button[data-tab="tables"]');
    await page.waitForSelector('#table-grid input');
    await page.evaluate(() => {
      window.seenProgress = [];
      window.seenWords = [];
      new MutationObserver(() => window.seenProgress.push(document.querySelector('#progress-count').textContent))
        .observe(document.querySelector('#progress-count'), { childList: true, characterData: true, subtree: true });
      new MutationObserver(() => window.seenWords.push(document.querySelector('#progress-text').textContent))
        .observe(document.querySelector('#progress-text'), { childList: true, characterData: true, subtree: true });
    });
    await page.click('#table-read');
    await page.waitForFunction(() => document.querySelector('#progress-count').textContent === '32 / 32');
    await page.waitForFunction((t) => document.querySelector('#progress-text').textContent === t, words.de['progress.done']);
    const seen = await page.evaluate(() => window.seenProgress);
    for (let i = 1; i <= 32; ++i) assert(seen.includes(`${i} / 32`), `progress ${i} not shown (${seen.join(',')})`);
    // In words, without the protocol's symbols.
    const said = await page.evaluate(() => window.seenWords);
    assert(said.includes('Linearisierungstabelle lesen: Punkt 12 von 32'), `progress in words: ${said.slice(0, 5).join(' | ')}`);
    assert(!said.some((w) => /[A-Z]+_[A-Z_]+/.test(w)), `no protocol symbol: ${said.join(' | ')}`);
    assert(await page.locator('#table-plot canvas').count() > 0, 'the plot is drawn');
    // The columns carry the axes and their units.
    const heads = await page.$$eval('#table-grid th', (ths) => ths.slice(0, 3).map((t) => t.textContent));
    assert(/\((m|ft)\)$/.test(heads[1]) && /\(m\)$/.test(heads[2]), `units in the columns: ${heads.join(', ')}`);
    await shot('tables');
  });

  await check('upload saves a data set file; compare lists it beside the device', async () => {
    await page.click('#tabs button[data-tab="datasets"]');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#ds-upload')]);
    assert(/^LT-101_\d{4}-\d{2}-\d{2}T\d{4}\.json$/.test(download.suggestedFilename()), `named from tag and time: ${download.suggestedFilename()}`);
    const file = path.join(shots, 'dataset.json');
    await download.saveAs(file);
    assert(!('suggested_name' in JSON.parse(readFileSync(file, 'utf8'))), 'the name is not in the file');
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

  await check('a download shows its plan in a dialog before it writes', async () => {
    // The file chosen above (tag WEBTEST): the plan names the tag's change.
    await page.click('#ds-download');
    await page.waitForSelector('#confirm-dialog[open] [data-testid="plan-writes"] li[data-name="tag"]');
    const text = await page.textContent('#confirm-body');
    assert(text.includes('WEBTEST'), `the new value: ${text}`);
    await shot('download-plan');
    await page.click('#confirm-cancel');
    assert((await api('/api/variable/tag')).value.trim() !== 'WEBTEST', 'cancelled: nothing written');
    await page.click('#ds-download');
    await page.waitForSelector('#confirm-dialog[open]');
    await page.click('#confirm-ok');
    await page.waitForFunction(async () => (await (await fetch('/api/variable/tag')).json()).value.trim() === 'WEBTEST');
    // Undo puts the download's change back: the tag is the device's own again.
    await page.click('#undo');
    await page.waitForSelector('#confirm-dialog[open]');
    assert((await page.textContent('#confirm-body')).includes('WEBTEST → LT-101'), 'the value undo writes back');
    await page.click('#confirm-ok');
    await page.waitForFunction(async () => (await (await fetch('/api/variable/tag')).json()).value.trim() === 'LT-101');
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
    await page.waitForFunction(() => /min .* · max /.test(document.querySelector('#observe-charts .chart .range').textContent));
    await page.waitForTimeout(1500); // a few samples for the picture, not an assertion
    await shot('observe');
  });

  await check('diagnostics shows the set bits first and the others quietly', async () => {
    await page.click('#tabs button[data-tab="diagnostics"]');
    await page.waitForSelector('#diag-set h3');
    const head = await page.textContent('#diag-set h3');
    assert(head.includes(words.de['status.ok']), `the summary: ${head}`);
    const unset = await page.textContent('#diag-unset');
    assert(/A111/.test(unset) && /W681/.test(unset), 'alarm and warning texts among those not set');
    // Nothing that is not set is drawn as an alarm.
    const coloured = await page.$$eval('#diag-unset .bit', (bs) => bs.filter((b) => b.classList.contains('alarm') ||
      getComputedStyle(b.querySelector('.sev')).color === 'rgb(192, 57, 43)').length);
    assert(coloured === 0, `${coloured} unset bits drawn as alarms`);
    await shot('diagnostics');
  });

  await check('a method asks through a dialog and runs when confirmed', async () => {
    await page.waitForSelector('#diag-methods button[data-method="Reset_Config_changed_Flag"]');
    await page.click('#diag-methods button[data-method="Reset_Config_changed_Flag"]');
    await page.waitForSelector('#prompt-dialog[open]');
    assert((await page.textContent('#prompt-text')).includes('Config Changed Flag'), 'prompt text');
    await page.click('#prompt-ok');
    await page.waitForSelector('#message:not([hidden])');
    // Named by its label.
    await page.waitForFunction(() => /^Reset Configuration Changed Flag: /.test(document.querySelector('#message').textContent));
    // The device's "configuration changed" bit is cleared.
    await page.waitForFunction(() => {
      const bit = document.querySelector('#diagnostics .bit[data-variable="device_status"][data-mask="64"]');
      return bit && bit.dataset.set === 'false';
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
    // A packed-ASCII text takes lower case as upper case, says so and shows its limit.
    await page.selectOption('#universal-name', 'descriptor');
    await page.fill('#universal-value', '');
    await page.type('#universal-value', 'tank 7');
    assert((await page.inputValue('#universal-value')) === 'TANK 7', await page.inputValue('#universal-value'));
    assert(await page.isVisible('[data-testid="universal-upper"]'), 'the field says so');
    assert((await page.textContent('[data-testid="universal-limit"]')).includes('16'), 'the descriptor\'s limit');
    assert((await page.getAttribute('#universal-value', 'maxlength')) === '16', 'and keeps to it');
    await page.fill('#universal-value', '');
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

  await check('after a restart the page shows the device as it is, without a reload', async () => {
    await page.click('#tabs button[data-tab="diagnostics"]');
    await page.fill('#unlock-code', '347');
    await page.click('#unlock');
    await page.waitForSelector('#access[data-level="user"]');
    // A method the state does not offer says why.
    await page.waitForFunction(() => document.querySelector('#diag-methods [data-method="__VLK__ResetCCFMethod"][disabled]'));
    const why = await page.textContent('#diag-methods .unavailable .why');
    assert(why.includes(words.de['access.user']), `the condition: ${why}`);
    await page.click('#diag-methods button[data-method="Restart_Device"]');
    await page.waitForSelector('#prompt-dialog[open]');
    await page.click('#prompt-ok');
    await page.waitForSelector('#access[data-level="locked"]');
    await page.waitForFunction((t) => document.querySelector('#status-summary').textContent === t, words.de['status.ok']);
    assert((await page.textContent('#pv')).length > 0, 'the primary variable in the header');
    await page.click('#tabs button[data-tab="online"]');
    await page.click('#tree-online a[data-menu="system_parameter_1_MENU"]');
    await page.waitForSelector('#menu-online .entry[data-var="DistanceUnit"] .lock');
  });

  await check('ddhost works on the device while the page is open, and the page notices', async () => {
    const get = ddhostRun('get', 'tag');
    assert(get.status === 0, `ddhost get: ${get.status} ${get.stderr}`);
    const set = ddhostRun('set', 'OperationCode=347', 'tag=CLI-TAG');
    assert(set.status === 0, `ddhost set: ${set.status} ${set.stderr}`);
    // The next status read finds the change and the page reads again.
    await page.waitForFunction(() => document.querySelector('#device-info').dataset.tag.trim() === 'CLI-TAG');
    await page.waitForSelector('#access[data-level="user"]');
  });

  await check('the page raised no script error', async () => {
    assert(pageErrors.length === 0, pageErrors.join('\n'));
  });

  await check('the page fits a phone and a tablet', async () => {
    for (const [name, width, height] of [['phone', 390, 844], ['tablet', 768, 1024]]) {
      await page.setViewportSize({ width, height });
      await page.goto(url);
      await page.waitForSelector('body[data-ready="true"]');
      await page.waitForSelector('#menu-online .entry');
      const wide = await page.evaluate(() => document.documentElement.scrollWidth);
      assert(wide <= width, `${name}: ${wide} px wide in ${width} px`);
      await shot(name);
    }
    await page.setViewportSize({ width: 1280, height: 800 });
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
