// The Altiro S web configurator: plain DOM code over the JSON API of
// `ddhost serve`. Server data goes into the page only as text (textContent,
// input values), never as markup or code.
'use strict';

const $ = (id) => document.getElementById(id);
const state = {
  token: '',
  lang: localStorage.getItem('vlk-lang') || 'en',
  access: 'locked',
  current: { online: null, offline: null },
  dataset: null,
  charts: {},
  table: null,
  plot: null,
  progressMax: 0,
};

// ---------------------------------------------------------------- texts

// One text per language: "default|en|English|de|Deutsch". The picked
// language, else English, else the default text, else the first one given.
function pick(text) {
  if (text === undefined || text === null) return '';
  text = String(text);
  const parts = text.split(/\|([a-z]{2})\|/);
  const byLang = {};
  for (let i = 1; i + 1 < parts.length; i += 2) if (!(parts[i] in byLang)) byLang[parts[i]] = parts[i + 1];
  const usable = (t) => t !== undefined && t.trim() !== '';
  if (usable(byLang[state.lang])) return byLang[state.lang];
  if (usable(byLang.en)) return byLang.en;
  if (usable(parts[0])) return parts[0];
  for (let i = 2; i < parts.length; i += 2) if (usable(parts[i])) return parts[i];
  return '';
}

// The page's own words in the languages it knows; English otherwise.
const WORDS = {
  de: {
    Online: 'Online', Offline: 'Offline', Tables: 'Tabellen', 'Data sets': 'Datensätze', Observe: 'Beobachten',
    Diagnostics: 'Diagnose', Unlock: 'Freigeben', Lock: 'Sperren', 'Read from device': 'Aus Gerät lesen',
    'Write to device': 'In Gerät schreiben', 'Upload from device': 'Aus Gerät hochladen',
    'Compare with device': 'Mit Gerät vergleichen', 'Download to device': 'In Gerät laden', Refresh: 'Aktualisieren',
    'read-only': 'nur lesen', level: 'Stufe', Language: 'Sprache',
    user: 'Benutzer', service: 'Service', debug: 'Debug', locked: 'gesperrt', Set: 'Setzen',
    alarm: 'Alarm', error: 'Fehler', warning: 'Warnung', set: 'gesetzt',
  },
  fr: { Tables: 'Tableaux', Observe: 'Observer', Diagnostics: 'Diagnostic', Lock: 'Verrouiller', Unlock: 'Déverrouiller' },
};
function word(w) { return (WORDS[state.lang] && WORDS[state.lang][w]) || w; }

function el(tag, attrs, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (k === 'class') e.className = v;
    else if (k === 'text') e.textContent = v;
    else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else if (v !== undefined && v !== null && v !== false) e.setAttribute(k, v === true ? '' : v);
  }
  for (const c of children) if (c !== null && c !== undefined) e.append(c);
  return e;
}

function message(text, error) {
  const m = $('message');
  m.textContent = text;
  m.className = 'message' + (error ? ' error' : '');
  m.hidden = false;
  clearTimeout(message.timer);
  message.timer = setTimeout(() => { m.hidden = true; }, error ? 9000 : 4000);
}

// ---------------------------------------------------------------- API

// On loopback every change carries the page's token; beyond it the session
// cookie of the login does (the page never holds the token there).
async function api(method, path, body) {
  const opts = { method, headers: {} };
  if (method !== 'GET') {
    if (state.token) opts.headers['X-VLK-Token'] = state.token;
    opts.headers['Content-Type'] = 'application/json';
    opts.body = JSON.stringify(body || {});
  }
  const res = await fetch(path, opts);
  // The session ended (the server started again): the page logs in afresh.
  if (res.status === 401 && !state.token && path !== '/api/login') location.reload();
  let data = null;
  try { data = await res.json(); } catch (e) { data = null; }
  if (!res.ok) {
    const err = new Error((data && data.error) || `${res.status} ${res.statusText}`);
    err.status = res.status;
    err.data = data;
    throw err;
  }
  return data;
}

async function guarded(fn) {
  try { return await fn(); } catch (e) {
    let text = e.message;
    if (e.data && Array.isArray(e.data.problems))
      text += '\n' + e.data.problems.slice(0, 12).map((p) => `${p.name}: ${p.problem}`).join('\n');
    message(text, true);
    return undefined;
  }
}

// ---------------------------------------------------------------- values

function formatNumber(v, fmt) {
  if (typeof v !== 'number') return v === null || v === undefined ? '' : String(v);
  const m = /(\d*)(?:\.(\d+))?([a-zA-Z])/.exec(fmt || '');
  if (!m) return String(v);
  const conv = m[3];
  if (conv === 'f' || conv === 'F') return v.toFixed(m[2] ? Number(m[2]) : 6);
  if (conv === 'u' || conv === 'd' || conv === 'i') return String(Math.trunc(v));
  if (conv === 'x' || conv === 'X') return Math.trunc(v).toString(16);
  return String(Number(v.toPrecision(6)));
}

function displayValue(v) {
  const t = v.type || {};
  const value = v.value;
  // An access code comes as the access it gives, never as the code.
  if (typeof v.access === 'string') return v.access;
  if (t.code === 4 && Array.isArray(t.enums)) {
    const e = t.enums.find((x) => x.value === value);
    return e ? pick(e.description) : String(value);
  }
  if (t.code === 5 && Array.isArray(t.bits)) {
    const set = t.bits.filter((b) => (value & b.value) !== 0).map((b) => pick(b.description).split('\n').filter(Boolean)[0]);
    return set.length ? set.join(', ') : '—';
  }
  if (t.code === 8) return value === null ? '' : String(value);
  return formatNumber(value, t.display_format);
}

function rangeOf(t) {
  if (typeof t.min === 'number' && typeof t.max === 'number' && t.min < t.max) return [t.min, t.max];
  return null;
}

// The value as the description allows it, or an Error saying why not.
function parseValue(v, text) {
  const t = v.type || {};
  if (t.code === 8) {
    if (t.size && new TextEncoder().encode(text).length > t.size) return new Error(`at most ${t.size} characters`);
    return text;
  }
  if (t.code === 11) return text.trim(); // a date, YYYY-MM-DD: the device's check says more
  if (t.code === 4) return Number(text);
  const s = text.trim().replace(',', '.');
  if (!/^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(s)) return new Error('not a number');
  const n = Number(s);
  if (t.code !== 0 && !Number.isInteger(n)) return new Error('a whole number is needed');
  if (t.code === 2 || t.code === 3) {
    const bits = 8 * (t.size || 4);
    const lo = t.code === 2 ? -(2 ** (bits - 1)) : 0;
    const hi = t.code === 2 ? 2 ** (bits - 1) - 1 : 2 ** bits - 1;
    if (n < lo || n > hi) return new Error(`from ${lo} to ${hi}`);
  }
  const r = rangeOf(t);
  if (r && (n < r[0] || n > r[1])) return new Error(`from ${r[0]} to ${r[1]}`);
  return n;
}

// ---------------------------------------------------------------- menus

const ROOTS = { online: 'root_menu', offline: 'menu_Print_Offline' };

async function buildTree(kind) {
  const ul = $('tree-' + kind);
  ul.replaceChildren();
  const seen = new Set();
  async function add(name, parent, depth) {
    if (seen.has(name) || depth > 8) return;
    seen.add(name);
    const menu = await api('GET', `/api/menu/${name}`);
    const li = el('li');
    const a = el('a', { 'data-menu': name, text: pick(menu.label) || name, onclick: () => showMenu(kind, name) });
    a.dataset.label = menu.label;
    li.append(a);
    const sub = el('ul');
    li.append(sub);
    parent.append(li);
    for (const e of menu.entries) if (e.kind === 2) await add(e.ref, sub, depth + 1);
  }
  await add(ROOTS[kind], ul, 0);
}

function relabelTree() {
  for (const a of document.querySelectorAll('.tree a')) a.textContent = pick(a.dataset.label) || a.dataset.menu;
}

async function showMenu(kind, name, noRead) {
  state.current[kind] = name;
  for (const a of $('tree-' + kind).querySelectorAll('a')) a.classList.toggle('current', a.dataset.menu === name);
  const read = kind === 'online' && !noRead ? '?read=1' : '';
  const menu = await guarded(() => api('GET', `/api/menu/${name}${read}`));
  // A reply that arrives after the user has moved on to another menu is dropped.
  if (!menu || state.current[kind] !== name) return;
  renderMenu(kind, menu);
}

function renderMenu(kind, menu) {
  const box = $('menu-' + kind);
  box.replaceChildren(el('h2', { text: pick(menu.label) || menu.name }));
  const methods = el('div', { class: 'methods' });
  for (const e of menu.entries) {
    if (e.kind === 2) {
      box.append(el('div', { class: 'entry submenu' },
        el('a', { class: 'label', href: '#', text: '▸ ' + (pick(e.label) || e.ref),
          onclick: (ev) => { ev.preventDefault(); showMenu(kind, e.ref); } })));
    } else if (e.kind === 4) {
      methods.append(el('button', { 'data-method': e.ref, text: pick(e.label) || e.ref, onclick: () => runMethod(e.ref) }));
    } else if (e.variable) {
      box.append(entryRow(kind, e));
    }
  }
  if (methods.childElementCount) box.append(methods);
}

function entryRow(kind, e) {
  const v = e.variable;
  const row = el('div', { class: 'entry', 'data-var': v.name });
  const label = el('span', { class: 'label', text: pick(v.label) || v.name, title: pick(v.help) });
  const valueBox = el('span', { class: 'value' });
  const side = el('span', {});
  const unit = v.unit ? el('span', { class: 'unit', text: pick(v.unit) }) : null;
  const editable = v.writable && !e.read_only && !(kind === 'online' && state.busy);
  if (editable) {
    valueBox.append(editor(kind, v), unit || '');
  } else {
    row.classList.add('readonly');
    valueBox.append(el('span', { text: displayValue(v) }), unit || '');
    if (v.unlock_level && !e.read_only)
      side.append(el('span', { class: 'lock', 'data-level': v.unlock_level, text: `${word('locked')}: ${word(v.unlock_level)} ${word('level')}` }));
    else side.append(el('span', { class: 'ro', text: word('read-only') }));
  }
  if (e.error) side.append(el('span', { class: 'err', text: e.error }));
  row.append(label, valueBox, side);
  return row;
}

function editor(kind, v) {
  const t = v.type || {};
  const wrap = el('span', {});
  let input;
  if (t.code === 4 && Array.isArray(t.enums)) {
    input = el('select', { 'aria-label': pick(v.label) });
    for (const x of t.enums) {
      const o = el('option', { value: String(x.value), text: pick(x.description) });
      if (x.value === v.value) o.selected = true;
      input.append(o);
    }
    input.addEventListener('change', () => commit(kind, v, input.value, wrap));
  } else {
    const r = rangeOf(t);
    const code = typeof v.access === 'string';
    input = el('input', { type: code ? 'password' : 'text', 'aria-label': pick(v.label),
      maxlength: t.code === 8 && t.size ? t.size : null, placeholder: code ? v.access : null });
    input.value = code ? '' : t.code === 8 ? (v.value ?? '') : displayValue(v).trim();
    input.addEventListener('keydown', (ev) => { if (ev.key === 'Enter') commit(kind, v, input.value, wrap); });
    wrap.append(input, el('button', { text: word('Set'), onclick: () => commit(kind, v, input.value, wrap) }));
    if (r) wrap.append(el('span', { class: 'range', text: `${formatNumber(r[0], t.edit_format)} … ${formatNumber(r[1], t.edit_format)}` }));
    else if (t.code === 8 && t.size) wrap.append(el('span', { class: 'range', text: `≤ ${t.size}` }));
    return wrap;
  }
  wrap.append(input);
  return wrap;
}

async function commit(kind, v, text, wrap) {
  const value = parseValue(v, text);
  const old = wrap.querySelector('.err');
  if (old) old.remove();
  if (value instanceof Error) {
    wrap.append(el('span', { class: 'err', text: value.message }));
    return;
  }
  const res = await guarded(() => api('POST', `/api/variable/${v.name}`, { value, offline: kind === 'offline' }));
  if (!res) {
    await showMenu(kind, state.current[kind], true);
    return;
  }
  if (typeof res.variable.access === 'string') {
    const id = await guarded(() => api('GET', '/api/identity'));
    if (id) showAccess(id.access);
  }
  await showMenu(kind, state.current[kind], true);
  for (const r of [res.variable, ...(res.refreshed || [])]) {
    const row = document.querySelector(`#menu-${kind} .entry[data-var="${CSS.escape(r.name)}"]`);
    if (row) row.classList.add('changed');
  }
  if (res.refreshed && res.refreshed.length)
    message(`${pick(res.variable.label)}: ${displayValue(res.variable)}\n${res.refreshed.length} related value(s) read again`);
}

// ---------------------------------------------------------------- access

function showAccess(level) {
  state.access = level;
  const a = $('access');
  a.textContent = word(level);
  a.className = 'badge ' + level;
  a.dataset.level = level;
}

async function unlock(ev) {
  ev.preventDefault();
  const field = $('unlock-code');
  const code = field.value.trim();
  field.value = '';
  if (!/^\d{1,5}$/.test(code)) { message('The access code is a number.', true); return; }
  const res = await guarded(() => api('POST', '/api/unlock', { code: Number(code) }));
  if (res) { showAccess(res.access); refreshCurrent(); }
}

async function lock() {
  const res = await guarded(() => api('POST', '/api/lock'));
  if (res) { showAccess(res.access); refreshCurrent(); }
}

function refreshCurrent() {
  for (const kind of ['online', 'offline']) if (state.current[kind]) showMenu(kind, state.current[kind], true);
}

// ---------------------------------------------------------------- methods, progress, prompts

function progressShow(title) {
  clearTimeout(progressShow.timer);
  $('progress').hidden = false;
  $('progress-title').textContent = title;
}

// The panel goes a while after the work it shows has ended.
function progressDone() {
  clearTimeout(progressShow.timer);
  progressShow.timer = setTimeout(() => { $('progress').hidden = true; }, 6000);
}

function onProgress(d) {
  progressShow(d.variable.replace('ProgressCallback_', ''));
  // A run ends with progress 0: the bar keeps the count it reached.
  if (d.value === 0 && state.progressMax > 0) return;
  state.progressMax = Math.max(state.progressMax, d.value);
  $('progress-bar').style.width = `${(100 * d.value) / 32}%`;
  $('progress-count').textContent = `${d.value} / 32`;
}

function onStatus(d) {
  progressShow(d.variable.replace('StatusCallback_', ''));
  if (d.value === 7 || d.value === 9) {
    state.progressMax = 0;
    $('progress-bar').style.width = '0';
    $('progress-count').textContent = '0 / 32';
  }
  $('progress-text').textContent = d.text || String(d.value);
  if ([8, 10, 21].includes(d.value)) progressDone();
}

function onTransfer(d) {
  progressShow(d.phase ? `${d.what}: ${d.phase}` : d.what);
  $('progress-bar').style.width = `${(100 * d.done) / Math.max(1, d.total)}%`;
  $('progress-count').textContent = `${d.done} / ${d.total}`;
  $('progress-text').textContent = d.text || '';
  if (d.done === d.total) progressDone();
}

function onPrompt(d) {
  const dlg = $('prompt-dialog');
  $('prompt-text').textContent = d.text;
  dlg.dataset.id = d.id;
  dlg.returnValue = '';
  dlg.onclose = () => {
    if (dlg.dataset.id !== String(d.id)) return;
    delete dlg.dataset.id;
    api('POST', `/api/prompt/${d.id}`, { ok: dlg.returnValue === 'ok' }).catch(() => {});
  };
  if (!dlg.open) dlg.showModal();
}

function onPromptClosed(d) {
  const dlg = $('prompt-dialog');
  if (dlg.open && dlg.dataset.id === String(d.id)) { delete dlg.dataset.id; dlg.close(); }
}

async function runMethod(name) {
  state.busy = true;
  const res = await guarded(() => api('POST', `/api/method/${name}`));
  state.busy = false;
  if (!res) return;
  if (document.body.dataset.tab === 'diagnostics') loadDiagnostics();
  message(`${name}: ${res.aborted ? 'aborted' : 'done'}` +
    (res.response_statuses.length ? `, response codes ${res.response_statuses.map((r) => r.response_code).join(', ')}` : ''), res.aborted);
  refreshCurrent();
}

function connectEvents() {
  const es = new EventSource('/api/events');
  const on = (type, fn) => es.addEventListener(type, (ev) => fn(JSON.parse(ev.data)));
  on('progress', onProgress);
  on('status', onStatus);
  on('transfer', onTransfer);
  on('prompt', onPrompt);
  on('prompt_closed', onPromptClosed);
  on('observe', onObserve);
  es.onopen = () => { document.body.dataset.events = 'open'; };
}

// ---------------------------------------------------------------- tables

function renderTable(t) {
  state.table = t;
  const grid = $('table-grid');
  grid.replaceChildren(el('tr', {}, el('th', { text: '#' }), el('th', { text: 'X' }), el('th', { text: 'Y' })));
  t.points.forEach((p, k) => {
    const cell = (i) => {
      const input = el('input', { 'aria-label': `${i ? 'Y' : 'X'} ${k + 1}`, inputmode: 'decimal' });
      input.value = p[i] ?? 0;
      input.addEventListener('change', () => {
        const n = Number(input.value.replace(',', '.'));
        if (!Number.isFinite(n)) { input.value = p[i]; message('not a number', true); return; }
        p[i] = n;
        plotTable();
      });
      return el('td', {}, input);
    };
    grid.append(el('tr', {}, el('th', { text: String(k + 1) }), cell(0), cell(1)));
  });
  plotTable();
}

function plotTable() {
  const t = state.table;
  if (!t) return;
  const pts = t.points.map((p) => [Number(p[0]) || 0, Number(p[1]) || 0]).sort((a, b) => a[0] - b[0]);
  const data = [pts.map((p) => p[0]), pts.map((p) => p[1])];
  const box = $('table-plot');
  if (state.plot) state.plot.destroy();
  state.plot = new uPlot({
    width: Math.max(320, box.clientWidth - 20), height: 320,
    scales: { x: { time: false } },
    series: [{ label: 'X' }, { label: 'Y', stroke: '#0b6bcb', width: 2, points: { size: 5 } }],
  }, data, box);
}

async function loadTable() {
  const t = await guarded(() => api('GET', `/api/table/${$('table-kind').value}`));
  if (t) renderTable(t);
}

async function readTable() {
  const t = await guarded(() => api('POST', `/api/table/${$('table-kind').value}/read`));
  if (t) { renderTable(t); message(`${t.status_text || t.status}`, t.run && t.run.aborted); }
}

async function writeTable() {
  if (!state.table) return;
  const t = await guarded(() => api('POST', `/api/table/${$('table-kind').value}/write`, { points: state.table.points }));
  if (t) { renderTable(t); message(`${t.status_text || t.status}`, t.status === 21 || (t.run && t.run.aborted)); }
}

// ---------------------------------------------------------------- data sets

async function uploadDataset() {
  const ds = await guarded(() => api('POST', '/api/upload'));
  if (!ds) return;
  const blob = new Blob([JSON.stringify(ds, null, 2)], { type: 'application/json' });
  const a = el('a', { href: URL.createObjectURL(blob), download: 'altiro-dataset.json' });
  document.body.append(a);
  a.click();
  a.remove();
  state.dataset = ds;
  const missing = (ds.missing || []).length;
  $('ds-info').textContent = `${Object.keys(ds.values).length} parameters uploaded and saved as altiro-dataset.json` +
    (missing ? `; ${missing} the device would not give, listed under "missing"` : '');
  if (missing) message(`${missing} value(s) the device would not give are not in the data set`, true);
  $('ds-compare').disabled = $('ds-download').disabled = false;
}

async function chooseDataset() {
  const file = $('ds-file').files[0];
  if (!file) return;
  try {
    const ds = JSON.parse(await file.text());
    if (!ds || typeof ds !== 'object' || typeof ds.values !== 'object') throw new Error('no "values" in it');
    state.dataset = ds;
    $('ds-info').textContent = `${file.name}: ${Object.keys(ds.values).length} parameters`;
    $('ds-compare').disabled = $('ds-download').disabled = false;
  } catch (e) {
    state.dataset = null;
    $('ds-compare').disabled = $('ds-download').disabled = true;
    message(`${file.name} is no data set: ${e.message}`, true);
  }
}

function datasetCell(value, row) {
  if (row.type && value !== null && value !== undefined) return displayValue({ type: row.type, value });
  return value === null || value === undefined ? '—' : String(value);
}

async function compareDataset() {
  if (!state.dataset) return;
  const res = await guarded(() => api('POST', '/api/compare', { dataset: state.dataset }));
  if (!res) return;
  const table = $('ds-compare-table');
  table.replaceChildren(el('tr', {}, el('th', { text: '' }), el('th', { text: 'file' }), el('th', { text: 'device' })));
  const rows = [...res.rows].sort((a, b) => Number(a.equal) - Number(b.equal));
  for (const r of rows) {
    const cls = r.equal ? '' : 'diff';
    table.append(el('tr', { 'data-equal': String(r.equal) },
      el('td', { text: pick(r.label) || r.name, title: r.name }),
      el('td', { class: cls, text: datasetCell(r.file, r) + (r.unit ? ' ' + pick(r.unit) : '') }),
      el('td', { class: cls, text: datasetCell(r.device, r) + (r.unit ? ' ' + pick(r.unit) : '') })));
  }
  const skipped = (res.skipped || []).length;
  $('ds-info').textContent = `${res.differ} of ${res.rows.length} differ` +
    (skipped ? `; ${skipped} not compared (measured values, access codes, values held here only)` : '');
}

async function downloadDataset() {
  if (!state.dataset) return;
  if (!confirm('Write the values of this data set that differ from the device into the device?')) return;
  const res = await guarded(() => api('POST', '/api/download', { dataset: state.dataset }));
  if (!res) return;
  message(`${res.written.length} written, ${res.unchanged} unchanged, ${res.skipped.length} not for writing ` +
    '(read-only, not writable now, access codes)');
  compareDataset();
}

// ---------------------------------------------------------------- observe

const KEEP = 240;

function onObserve(d) {
  if (!d.values) return;
  $('observe-title').textContent = pick(d.label) || 'Observe';
  for (const v of d.values) {
    let c = state.charts[v.name];
    if (!c) {
      const now = el('span', { class: 'now' });
      const box = el('div', { class: 'chart', 'data-var': v.name }, el('h3', {}, el('span', { class: 'title', text: pick(v.label) }), now));
      $('observe-charts').append(box);
      c = state.charts[v.name] = { box, now, t: [], y: [], label: v.label };
      c.plot = new uPlot({
        width: 400, height: 160, legend: { show: false },
        scales: { x: { time: false } },
        series: [{}, { stroke: '#0b6bcb', width: 2 }],
      }, [[], []], box);
    }
    if (typeof v.value === 'number') {
      c.t.push(d.t);
      c.y.push(v.value);
      if (c.t.length > KEEP) { c.t.shift(); c.y.shift(); }
      c.plot.setData([c.t, c.y]);
    }
    c.now.textContent = `${formatNumber(v.value, '%.3f')} ${v.unit ? pick(v.unit) : ''}`;
  }
}

function relabelCharts() {
  for (const c of Object.values(state.charts)) c.box.querySelector('.title').textContent = pick(c.label);
}

// ---------------------------------------------------------------- diagnostics

// The diagnosis menu's methods and the device's own framework methods.
const DEVICE_METHODS = ['Reset_Config_changed_Flag', 'Restart_Device'];
async function loadDiagnosisMethods() {
  const box = $('diag-methods');
  const menu = await guarded(() => api('GET', '/api/menu/menu_Diagnosis'));
  const names = [...((menu && menu.entries) || []).filter((e) => e.kind === 4).map((e) => e.ref), ...DEVICE_METHODS];
  box.replaceChildren();
  for (const name of names) {
    const m = await guarded(() => api('GET', `/api/method/${name}`));
    if (!m || m.validity === false) continue;
    const b = el('button', { 'data-method': name, text: pick(m.label) || name, title: pick(m.help), onclick: () => runMethod(name) });
    b.dataset.label = m.label || name;
    box.append(b);
  }
}

async function loadDiagnostics() {
  loadDiagnosisMethods();
  const s = await guarded(() => api('GET', '/api/status'));
  if (!s) return;
  const box = $('diagnostics');
  box.replaceChildren();
  for (const b of [s.device_status, ...s.status_bytes]) {
    const sec = el('div', { class: 'status-byte', 'data-status': b.name },
      el('h3', { text: `${pick(b.label) || b.name}  (0x${b.value.toString(16).padStart(2, '0')})` }));
    for (const bit of b.bits) {
      const text = pick(bit.text).split('\n').map((l) => l.trim()).filter(Boolean).join(' · ');
      sec.append(el('div', { class: `bit ${bit.set ? 'set' : ''} ${bit.severity}`, 'data-set': String(bit.set) },
        el('span', { text: `0x${bit.bit.toString(16).padStart(2, '0')}` }),
        el('span', { class: 'sev', text: bit.severity ? word(bit.severity) : (bit.set ? word('set') : '') }),
        el('span', { class: 'text', text })));
    }
    box.append(sec);
  }
  if (s.error) box.prepend(el('p', { class: 'error', text: s.error }));
}

// ---------------------------------------------------------------- universal view

async function loadUniversal() {
  const u = await guarded(() => api('GET', '/api/universal'));
  if (!u) return;
  const box = $('universal');
  box.textContent = '';
  const part = (title, rows) => {
    const table = el('table', { class: 'grid' });
    for (const r of rows) table.append(el('tr', {}, el('th', { text: r.label }), el('td', { text: r.text })));
    box.append(el('section', { class: 'universal-part' }, el('h3', { text: title }), table));
  };
  part('identity (command 0)', u.identity_rows);
  for (const p of u.rows)
    part(p.command ? `${p.title} (command ${p.command})` : p.title, p.error ? [{ label: 'not read', text: p.error }] : p.rows);
}

async function writeUniversal(ev) {
  ev.preventDefault();
  const name = $('universal-name').value;
  const value = $('universal-value').value;
  const res = await guarded(() => api('POST', '/api/universal', { name, value }));
  if (!res) return;
  message(`${name}: ${res.value}`);
  await loadUniversal();
}

// A device the description is not for: the line that says so, and the
// universal view in place of the description's tabs.
function showMismatch(line) {
  const m = $('mismatch');
  m.textContent = line;
  m.hidden = false;
  for (const b of document.querySelectorAll('#tabs button')) b.hidden = b.dataset.tab !== 'universal';
  for (const f of [$('unlock-form'), $('access')]) f.hidden = true;
  showTab('universal');
}

// ---------------------------------------------------------------- tabs, language, start

function showTab(name) {
  for (const b of document.querySelectorAll('#tabs button')) b.classList.toggle('active', b.dataset.tab === name);
  for (const s of document.querySelectorAll('.tab')) s.classList.toggle('active', s.id === 'tab-' + name);
  document.body.dataset.tab = name;
  api('POST', '/api/observe', { on: name === 'observe' }).catch(() => {});
  if (name === 'tables' && !state.table) loadTable();
  if (name === 'diagnostics') loadDiagnostics();
  if (name === 'universal') loadUniversal();
  if (name === 'offline' && !$('tree-offline').childElementCount)
    buildTree('offline').then(() => {
      // The tree fills in while the user may already have opened a menu from it.
      if (!state.current.offline) showMenu('offline', 'matrix_parameters_OFFLINE');
    });
}

function applyLanguage() {
  document.documentElement.lang = state.lang;
  $('lang').value = state.lang;
  for (const b of document.querySelectorAll('#tabs button, .row > button, #unlock, #lock'))
    b.textContent = word(b.dataset.word || (b.dataset.word = b.textContent));
  showAccess(state.access);
  relabelTree();
  relabelCharts();
  refreshCurrent();
  if (document.body.dataset.tab === 'diagnostics') loadDiagnostics();
}

// Beyond loopback: the token typed once, exchanged for a session cookie.
async function logIn() {
  const dlg = $('token-dialog');
  for (;;) {
    dlg.showModal();
    await new Promise((r) => dlg.addEventListener('close', r, { once: true }));
    const token = $('token-input').value.trim();
    $('token-input').value = '';
    try {
      await api('POST', '/api/login', { token });
      return;
    } catch (e) {
      $('token-error').textContent = e.status === 429 ? 'Too many tries at once; wait a moment.' : 'That is not the token.';
    }
  }
}

async function start() {
  state.token = document.querySelector('meta[name="vlk-token"]').content;
  if (!state.token) {
    const session = await fetch('/api/identity').then((r) => r.status, () => 0);
    if (session === 401) await logIn();
  }
  connectEvents();
  $('lang').addEventListener('change', () => { state.lang = $('lang').value; localStorage.setItem('vlk-lang', state.lang); applyLanguage(); });
  $('unlock-form').addEventListener('submit', unlock);
  $('lock').addEventListener('click', lock);
  for (const b of document.querySelectorAll('#tabs button')) b.addEventListener('click', () => showTab(b.dataset.tab));
  $('table-kind').addEventListener('change', loadTable);
  $('table-read').addEventListener('click', readTable);
  $('table-write').addEventListener('click', writeTable);
  $('ds-upload').addEventListener('click', uploadDataset);
  $('ds-file').addEventListener('change', chooseDataset);
  $('ds-compare').addEventListener('click', compareDataset);
  $('ds-download').addEventListener('click', downloadDataset);
  $('diag-refresh').addEventListener('click', loadDiagnostics);
  $('universal-read').addEventListener('click', loadUniversal);
  $('universal-form').addEventListener('submit', writeUniversal);
  const id = await guarded(() => api('GET', '/api/identity'));
  if (id && id.description_fits === false) {
    $('device-name').textContent = 'HART device';
    $('device-info').textContent = `id ${(id.connected || {}).device_id ?? ''}`;
    showMismatch(id.mismatch);
    document.body.dataset.ready = 'true';
    return;
  }
  if (id) {
    $('device-name').textContent = id.device;
    const c = id.connected || {};
    $('device-info').textContent = `${id.manufacturer} · ${pick(id.description)} · tag ${c.tag ?? ''} · id ${c.device_id ?? ''}`;
    showAccess(id.access);
  }
  applyLanguage();
  await buildTree('online');
  await showMenu('online', 'matrix_parameters');
  document.body.dataset.ready = 'true';
}

start();
