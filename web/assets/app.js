// The Altiro S web configurator: plain DOM code over the JSON API of
// `ddhost serve`. Server data goes into the page only as text (textContent,
// input values), never as markup or code. The page's own words come from
// the configurator's message table (/api/words), the description's texts
// in every language from the items themselves.
'use strict';

const $ = (id) => document.getElementById(id);
const state = {
  token: '',
  lang: localStorage.getItem('vlk-lang') || 'en',
  words: {},
  access: 'locked',
  current: { online: null, offline: null },
  dataset: null,
  charts: {},
  table: null,
  plot: null,
  progressMax: 0,
  refreshSeconds: 5,
  status: null,
  // Edits of the online tree not written yet: name -> { v, text }.
  staged: new Map(),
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

// A description text on one line.
function oneLine(text) { return pick(text).split(/\s+/).filter(Boolean).join(' '); }

// The page's own words: a message of the configurator's table with its
// placeholders filled; an argument may itself be a message ({key: ...}).
function say(key, args) {
  let text = state.words[key];
  if (text === undefined) return key;
  for (const [name, value] of Object.entries(args || {})) {
    const v = value && typeof value === 'object' ? say(value.key, value.args) : String(value);
    text = text.split(`{${name}}`).join(v);
  }
  return text;
}
function sayWords(w) { return w && w.key ? say(w.key, w.args) : ''; }

async function loadWords() {
  const res = await fetch(`/api/words?lang=${encodeURIComponent(state.lang)}`);
  state.words = (await res.json()).words || {};
}

// Every element that carries its words by key.
function applyWords() {
  for (const e of document.querySelectorAll('[data-word]')) e.textContent = say(e.dataset.word);
  for (const e of document.querySelectorAll('[data-word-placeholder]')) e.placeholder = say(e.dataset.wordPlaceholder);
  for (const e of document.querySelectorAll('[data-word-aria]')) e.setAttribute('aria-label', say(e.dataset.wordAria));
  // The report in the page's language.
  $('report').href = `/api/report?lang=${encodeURIComponent(state.lang)}`;
  $('report-pdf').href = `/api/report?format=pdf&lang=${encodeURIComponent(state.lang)}`;
  universalLimits();
}

function accessWords(level) {
  return ['locked', 'user', 'service', 'debug'].includes(level) ? say(`access.${level}`) : level;
}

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

// A number in a display format of the description ("8.3f", "4i", "5u",
// "%G").
function formatNumber(v, fmt) {
  if (typeof v !== 'number') return v === null || v === undefined ? '' : String(v);
  const m = /^%?0?(\d*)(?:\.(\d+))?([a-zA-Z])$/.exec(fmt || '');
  if (!m) return String(Number(v.toPrecision(6)));
  const conv = m[3];
  if (conv === 'f' || conv === 'F') return v.toFixed(m[2] ? Number(m[2]) : 6);
  if (conv === 'e' || conv === 'E') return v.toExponential(m[2] ? Number(m[2]) : 6);
  if (conv === 'u' || conv === 'd' || conv === 'i') return String(Math.round(v));
  return String(Number(v.toPrecision(6)));
}

function displayValue(v) {
  const t = v.type || {};
  const value = v.value;
  // An access code comes as the access it gives, never as the code.
  if (typeof v.access === 'string') return v.access_level && v.access_level !== 'locked' ? accessWords(v.access_level)
    : (v.access === 'locked' ? accessWords('locked') : v.access);
  if (t.code === 4 && Array.isArray(t.enums)) {
    const e = t.enums.find((x) => x.value === value);
    return e ? oneLine(e.description) : String(value);
  }
  if (t.code === 5 && Array.isArray(t.bits)) {
    const set = t.bits.filter((b) => (value & b.value) !== 0).map((b) => pick(b.description).split('\n').filter(Boolean)[0]);
    return set.length ? set.join(', ') : say('value.none');
  }
  if (t.code === 8 || t.code === 11) return value === null || value === undefined ? '' : String(value).trimEnd();
  return formatNumber(value, t.display_format);
}

function withUnit(v) {
  const text = displayValue(v);
  return v.unit && text !== '' ? `${text} ${pick(v.unit)}` : text;
}

function rangeOf(t) {
  if (typeof t.min === 'number' && typeof t.max === 'number' && t.min < t.max) return [t.min, t.max];
  return null;
}

// The value as the description allows it, or an Error saying why not.
function parseValue(v, text) {
  const t = v.type || {};
  if (t.code === 8) {
    if (t.size && new TextEncoder().encode(text).length > t.size) return new Error(say('check.chars', { n: t.size }));
    return text;
  }
  if (t.code === 11) return text.trim(); // a date, YYYY-MM-DD: the device's check says more
  if (t.code === 4) return Number(text);
  const s = text.trim().replace(',', '.');
  if (!/^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(s)) return new Error(say('check.number'));
  const n = Number(s);
  if (t.code !== 0 && !Number.isInteger(n)) return new Error(say('check.whole'));
  if (t.code === 2 || t.code === 3) {
    const bits = 8 * (t.size || 4);
    const lo = t.code === 2 ? -(2 ** (bits - 1)) : 0;
    const hi = t.code === 2 ? 2 ** (bits - 1) - 1 : 2 ** bits - 1;
    if (n < lo || n > hi) return new Error(say('check.range', { min: lo, max: hi }));
  }
  const r = rangeOf(t);
  if (r && (n < r[0] || n > r[1]))
    return new Error(say('check.range', { min: formatNumber(r[0], t.edit_format), max: formatNumber(r[1], t.edit_format) }));
  return n;
}

// ---------------------------------------------------------------- menus

const ROOTS = { online: 'root_menu', offline: 'menu_Print_Offline' };

// The offline root has no label of its own: it holds the values on this
// computer.
function rootWords(name) { return name === ROOTS.offline ? say('menu.offline_root') : name; }

async function buildTree(kind) {
  const ul = $('tree-' + kind);
  ul.replaceChildren();
  const seen = new Set();
  async function add(name, parent, depth) {
    if (seen.has(name) || depth > 8) return;
    seen.add(name);
    const menu = await api('GET', `/api/menu/${name}`);
    const li = el('li');
    const a = el('a', { 'data-menu': name, text: oneLine(menu.label) || rootWords(name), onclick: () => showMenu(kind, name) });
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
  for (const a of document.querySelectorAll('.tree a')) a.textContent = oneLine(a.dataset.label) || rootWords(a.dataset.menu);
}

async function showMenu(kind, name, noRead) {
  state.current[kind] = name;
  for (const a of $('tree-' + kind).querySelectorAll('a')) a.classList.toggle('current', a.dataset.menu === name);
  const read = kind === 'offline' ? '?offline=1' : !noRead ? '?read=1' : '';
  const menu = await guarded(() => api('GET', `/api/menu/${name}${read}`));
  // A reply that arrives after the user has moved on to another menu is dropped.
  if (!menu || state.current[kind] !== name) return false;
  renderMenu(kind, menu);
  return true;
}

function renderMenu(kind, menu) {
  const box = $('menu-' + kind);
  box.replaceChildren(el('h2', { text: oneLine(menu.label) || rootWords(menu.name) }));
  const methods = el('div', { class: 'methods' });
  for (const e of menu.entries) {
    if (e.kind === 2) {
      box.append(el('div', { class: 'entry submenu', 'data-menu': e.ref },
        el('a', { class: 'label', href: '#', text: '▸ ' + (oneLine(e.label) || e.ref),
          onclick: (ev) => { ev.preventDefault(); showMenu(kind, e.ref); } })));
    } else if (e.kind === 4) {
      // A method the device's state does not offer now is left out, as hosts do.
      if (e.valid === false) continue;
      methods.append(el('button', { 'data-method': e.ref, text: oneLine(e.label) || e.ref,
        onclick: () => runMethod(e.ref, e.label) }));
    } else if (e.variable) {
      box.append(entryRow(kind, e));
    }
  }
  if (methods.childElementCount) box.append(methods);
}

function entryRow(kind, e) {
  const v = e.variable;
  const row = el('div', { class: 'entry', 'data-var': v.name });
  const label = el('span', { class: 'label', text: oneLine(v.label) || v.name, title: pick(v.help) });
  const valueBox = el('span', { class: 'value' });
  const side = el('span', { class: 'side' });
  const unit = v.unit ? el('span', { class: 'unit', text: pick(v.unit) }) : null;
  const editable = v.writable && !e.read_only && !(kind === 'online' && state.busy);
  if (editable) {
    valueBox.append(editor(kind, v), unit || '');
  } else {
    row.classList.add('readonly');
    valueBox.append(el('span', { text: displayValue(v) }), unit || '');
    if (v.unlock_level && !e.read_only)
      side.append(el('span', { class: 'lock', 'data-level': v.unlock_level,
        text: say('entry.locked', { level: accessWords(v.unlock_level) }) }));
    else if (e.read_only || !v.unlock_level) side.append(el('span', { class: 'ro', text: say('entry.read_only') }));
  }
  if (e.error) side.append(el('span', { class: 'err', text: e.error }));
  if (kind === 'online' && state.staged.has(v.name)) row.classList.add('staged');
  row.append(label, valueBox, side);
  return row;
}

function upperCase(text) { return text.replace(/[a-z]+/g, (c) => c.toUpperCase()); }

// Packed ASCII holds upper case only: the field's letters are taken as upper
// case as they are typed, keeping the cursor; `said` is called when that
// changed the text. Returns the conversion, for a field whose kind changes.
function upperAsTyped(input, said) {
  const convert = () => {
    const up = upperCase(input.value);
    if (up === input.value) return;
    const at = input.selectionStart;
    input.value = up;
    input.setSelectionRange(at, at);
    said();
  };
  input.addEventListener('input', () => { if (input.dataset.packed !== 'no') convert(); });
  return convert;
}

function editor(kind, v) {
  const t = v.type || {};
  const wrap = el('span', { class: 'edit' });
  let input;
  if (t.code === 4 && Array.isArray(t.enums)) {
    input = el('select', { 'aria-label': oneLine(v.label) });
    for (const x of t.enums) {
      const o = el('option', { value: String(x.value), text: oneLine(x.description) });
      if (x.value === v.value) o.selected = true;
      input.append(o);
    }
    const staged = kind === 'online' && state.staged.get(v.name);
    if (staged) input.value = staged.text;
    // Online a choice is staged for the changes bar, or written by its Set
    // button; offline it goes into the values on this computer at once.
    input.addEventListener('change', () => (kind === 'online' ? stage(v, input.value) : commit(kind, v, input.value, wrap)));
    wrap.append(input);
    if (kind === 'online')
      wrap.append(el('button', { text: say('button.set'), onclick: () => commit(kind, v, input.value, wrap) }));
    return wrap;
  } else {
    const r = rangeOf(t);
    const code = typeof v.access === 'string';
    input = el('input', { type: code ? 'password' : 'text', 'aria-label': oneLine(v.label),
      maxlength: t.code === 8 && t.size ? t.size : null, placeholder: code ? displayValue(v) : null });
    input.value = code ? '' : t.code === 8 ? (v.value ?? '').trimEnd() : displayValue(v).trim();
    // Packed ASCII holds upper case only: letters are converted as they are
    // typed (and on Set), and the field says so.
    const typed = () => (v.packed_ascii ? upperCase(input.value) : input.value);
    if (v.packed_ascii)
      upperAsTyped(input, () => {
        if (!wrap.querySelector('.note')) wrap.append(el('span', { class: 'note', 'data-testid': 'upper-case', text: say('entry.upper_case') }));
      });
    input.addEventListener('keydown', (ev) => { if (ev.key === 'Enter') commit(kind, v, typed(), wrap); });
    wrap.append(input, el('button', { text: say('button.set'), onclick: () => commit(kind, v, typed(), wrap) }));
    if (r) wrap.append(el('span', { class: 'range', text: `${formatNumber(r[0], t.display_format)} … ${formatNumber(r[1], t.display_format)}` }));
    else if (t.code === 8 && t.size) wrap.append(el('span', { class: 'range', 'data-testid': 'limit', text: say('entry.at_most', { n: t.size }) }));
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
  if (kind === 'online' && !(await confirmProcedures([{ v, value }]))) {
    await showMenu(kind, state.current[kind], true);
    return;
  }
  state.staged.delete(v.name);
  showChanges();
  const res = await guarded(() => api('POST', `/api/variable/${v.name}`, { value, offline: kind === 'offline' }));
  if (!res) {
    await showMenu(kind, state.current[kind], true);
    return;
  }
  // A write may change the access, the identity and what else the menu shows.
  if (kind === 'online') await refreshHeader();
  await showMenu(kind, state.current[kind], true);
  for (const r of [res.variable, ...(res.refreshed || [])]) {
    const row = document.querySelector(`#menu-${kind} .entry[data-var="${CSS.escape(r.name)}"]`);
    if (row) row.classList.add('changed');
  }
  if (res.refreshed && res.refreshed.length)
    message(`${oneLine(res.variable.label)}: ${displayValue(res.variable)}\n${say('write.reread', { n: res.refreshed.length })}`);
  if (res.history_error || res.keep_error) message(res.history_error || res.keep_error, true);
}

// ---------------------------------------------------------------- staged edits, confirmations, undo

// A dialog that asks: `title`, `lines` under it; true when confirmed.
async function ask(title, lines, okWord) {
  const dlg = $('confirm-dialog');
  $('confirm-title').textContent = title;
  const body = $('confirm-body');
  body.replaceChildren(...lines.map((l) => (typeof l === 'string' ? el('p', { text: l }) : l)));
  $('confirm-ok').textContent = say(okWord || 'button.ok');
  dlg.returnValue = '';
  dlg.showModal();
  await new Promise((r) => dlg.addEventListener('close', r, { once: true }));
  return dlg.returnValue === 'ok';
}

// Entries that start a procedure in the device are written only when the
// user says so, naming what will happen.
async function confirmProcedures(items) {
  for (const { v, value } of items) {
    if (!v.procedure || value === 0) continue;
    const text = displayValue({ ...v, value });
    if (!(await ask(say('confirm.procedure', { label: oneLine(v.label), value: text }), [], 'button.write'))) return false;
  }
  return true;
}

function stage(v, text) {
  state.staged.set(v.name, { v, text });
  const row = document.querySelector(`#menu-online .entry[data-var="${CSS.escape(v.name)}"]`);
  if (row) row.classList.add('staged');
  showChanges();
}

function showChanges() {
  const n = state.staged.size;
  $('changes').hidden = n === 0;
  $('changes-text').textContent = say('changes.count', { n });
}

function discardChanges() {
  state.staged.clear();
  showChanges();
  if (state.current.online) showMenu('online', state.current.online, true);
}

// Every staged value in one batch, the host's way: the server checks them
// all before the first is written, and keeps what they replaced for undo.
async function writeChanges() {
  const items = [];
  for (const { v, text } of state.staged.values()) {
    const value = parseValue(v, text);
    if (value instanceof Error) { message(`${oneLine(v.label)}: ${value.message}`, true); return; }
    items.push({ v, value });
  }
  if (!items.length || !(await confirmProcedures(items))) return;
  const res = await guarded(() => api('POST', '/api/write', { values: items.map(({ v, value }) => ({ name: v.name, value })) }));
  if (!res) return;
  state.staged.clear();
  showChanges();
  await refreshHeader();
  if (state.current.online) await showMenu('online', state.current.online, true);
  for (const r of [...res.written, ...(res.refreshed || [])]) {
    const row = document.querySelector(`#menu-online .entry[data-var="${CSS.escape(r.name)}"]`);
    if (row) row.classList.add('changed');
  }
  message(say('changes.written', { n: res.written.length }) + (res.history_error ? '\n' + res.history_error : ''));
}

// The last batch of writes, shown, then written back.
async function undoLast() {
  const h = await guarded(() => api('GET', `/api/history?lang=${encodeURIComponent(state.lang)}`));
  if (!h) return;
  const last = (h.batches || [])[0];
  if (!last) { message(say('undo.none')); return; }
  const list = el('ul', { class: 'plan-list' });
  for (const v of last.values) list.append(el('li', { text: `${oneLine(v.label)}: ${v.after_text} → ${v.before_text}` }));
  const origin = last.method_label ? `${last.origin} ${oneLine(last.method_label)}` : last.origin;
  if (!(await ask(say('undo.title'), [`${last.time} · ${origin}`, list], 'button.undo'))) return;
  const res = await guarded(() => api('POST', '/api/undo'));
  if (res) message(say('undo.done', { n: res.written.length }));
  refreshAll();
}

// ---------------------------------------------------------------- header: identity, access, status

function showAccess(level) {
  state.access = level;
  const a = $('access');
  a.textContent = accessWords(level);
  a.className = 'badge ' + level;
  a.dataset.level = level;
}

function showIdentity(id) {
  $('device-name').textContent = id.device;
  const c = id.connected || {};
  $('device-info').textContent = `${id.manufacturer} · ${pick(id.description)} · ${c.tag ?? ''} · ${c.device_id ?? ''}`;
  $('device-info').dataset.tag = c.tag ?? '';
  showAccess(id.access);
  if (id.refresh_seconds > 0) state.refreshSeconds = id.refresh_seconds;
}

// The summary of the device's status and the primary variable.
function showStatus(s) {
  state.status = s;
  const badge = $('status-summary');
  if (!s) return;
  badge.textContent = s.error ? say('status.unread', { why: s.error }) : summaryWords(s);
  badge.className = 'status-badge ' + (s.error ? 'unknown' : s.failed ? 'fail' : s.ok ? 'ok' : 'warn');
  badge.dataset.ok = String(s.ok && !s.error);
  badge.title = setBits(s).map((b) => bitText(b)).join('\n');
  const pv = s.pv;
  $('pv').textContent = pv ? `${oneLine(pv.label)} ${withUnit(pv)}` : '';
}

function summaryWords(s) {
  if (s.ok) return say('status.ok');
  const parts = [];
  for (const kind of ['alarm', 'error', 'warning']) {
    const n = (s[kind + 's'] || []).length;
    if (n === 1) parts.push(say(`status.${kind}.one`));
    else if (n > 1) parts.push(say(`status.${kind}.many`, { n }));
  }
  return parts.join(', ');
}

function setBits(s) { return (s.bits || []).filter((b) => b.set); }

// A bit's text in the page's language, its code first.
function bitText(b) {
  const lines = pick(b.description).split(/[\r\n]+/).map((l) => l.trim()).filter(Boolean);
  if (b.code && lines[0] === b.code) lines.shift();
  return (b.code ? b.code + '  ' : '') + lines.join(' ');
}

async function refreshStatus() {
  const s = await api('GET', `/api/status?lang=${state.lang}`).catch(() => null);
  if (s) showStatus(s);
  if (s && document.body.dataset.tab === 'diagnostics') renderDiagnostics(s);
  return s;
}

async function refreshHeader() {
  if (state.mismatch) return;
  const id = await api('GET', '/api/identity').catch(() => null);
  if (id) showIdentity(id);
  await refreshStatus();
}

// What can have changed is read again: the access, the identity, the
// status, the open menus and the diagnostics. Calls while one runs are
// folded into one more run after it.
async function refreshAll() {
  if (refreshAll.running) { refreshAll.again = true; return; }
  refreshAll.running = true;
  try {
    do {
      refreshAll.again = false;
      await refreshHeader();
      for (const kind of ['online', 'offline'])
        if (state.current[kind]) await showMenu(kind, state.current[kind], kind === 'offline');
      if (document.body.dataset.tab === 'diagnostics') await loadDiagnosisMethods();
    } while (refreshAll.again);
  } finally {
    refreshAll.running = false;
  }
}

// The device says something changed: a restart, a new configuration, or
// another program that worked on it.
function onDevice(d) {
  if (d.error) { message(d.error, true); return; }
  if (d.changed === 'restart') message(say('device.restarted'));
  else if (d.changed === 'elsewhere') message(say('device.changed'));
  refreshAll();
}

function pollStatus() {
  clearTimeout(pollStatus.timer);
  pollStatus.timer = setTimeout(async () => {
    if (!document.hidden) await refreshStatus();
    pollStatus();
  }, state.refreshSeconds * 1000);
}

async function unlock(ev) {
  ev.preventDefault();
  const field = $('unlock-code');
  const code = field.value.trim();
  field.value = '';
  if (!/^\d{1,5}$/.test(code)) { message(say('unlock.number'), true); return; }
  const res = await guarded(() => api('POST', '/api/unlock', { code: Number(code) }));
  if (!res) return;
  showAccess(res.access);
  if (res.unlocked === false) message(say('unlock.failed'), true);
  else message(say('unlock.done', { level: accessWords(res.access) }));
  refreshAll();
}

async function lock() {
  const res = await guarded(() => api('POST', '/api/lock'));
  if (res) { showAccess(res.access); refreshAll(); }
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
  progressShow('');
  // A run ends with progress 0: the bar keeps the count it reached.
  if (d.value === 0 && state.progressMax > 0) return;
  state.progressMax = Math.max(state.progressMax, d.value);
  $('progress-bar').style.width = `${(100 * d.value) / 32}%`;
  $('progress-count').textContent = `${d.value} / 32`;
  if (d.words && d.words.key) $('progress-text').textContent = sayWords(d.words);
}

function onStatus(d) {
  progressShow('');
  // A table transfer starts: the bar from nothing.
  if (d.value === 7 || d.value === 9) {
    state.progressMax = 0;
    $('progress-bar').style.width = '0';
    $('progress-count').textContent = '0 / 32';
  }
  if (d.words && d.words.key) $('progress-text').textContent = sayWords(d.words);
  if (d.words && ['progress.done', 'progress.cancelled', 'progress.invalid'].includes(d.words.key)) progressDone();
}

function onTransfer(d) {
  progressShow(say(d.what === 'upload' ? 'button.upload' : 'button.download'));
  const counted = d.total > 0;
  $('progress-bar').style.width = counted ? `${(100 * d.done) / d.total}%` : '0';
  $('progress-count').textContent = counted ? `${d.done} / ${d.total}` : '';
  $('progress-text').textContent = sayWords(d.words);
  if (counted && d.done === d.total) progressDone();
}

function onPrompt(d) {
  const dlg = $('prompt-dialog');
  $('prompt-text').textContent = pick(d.text);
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

async function runMethod(name, label) {
  state.busy = true;
  const res = await guarded(() => api('POST', `/api/method/${name}`));
  state.busy = false;
  progressDone();
  if (!res) { refreshAll(); return; }
  const title = oneLine(res.label || label) || name;
  message(say(res.aborted ? 'method.aborted' : 'method.done', { method: title }) +
          (res.history_error ? '\n' + res.history_error : ''), res.aborted);
  refreshAll();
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
  on('device', onDevice);
  es.onopen = () => { document.body.dataset.events = 'open'; };
}

// ---------------------------------------------------------------- finding

async function find(text) {
  const box = $('find-results');
  if (text.trim() === '') { box.hidden = true; return; }
  const res = await guarded(() => api('GET', `/api/find?q=${encodeURIComponent(text)}`));
  if (!res || $('find').value !== text) return;
  box.replaceChildren();
  if (!res.hits.length) box.append(el('p', { class: 'none', text: say('find.none', { text }) }));
  for (const hit of res.hits) {
    const steps = hit.path.map((m) => oneLine(m.label) || m.name);
    const where = hit.in_menu ? [...steps, oneLine(hit.label) || hit.name].join(' › ') : say('find.no_menu');
    const value = hit.variable ? withUnit(hit.variable) : '';
    box.append(el('button', { type: 'button', class: 'hit', 'data-name': hit.name, onclick: () => openHit(hit) },
      el('span', { class: 'hit-label', text: oneLine(hit.label) || hit.name }),
      el('span', { class: 'hit-value', text: value }),
      el('span', { class: 'hit-kind', text: say(`find.${hit.kind}`) }),
      el('span', { class: 'hit-path', text: where })));
  }
  box.hidden = false;
}

// Opens the menu that shows the hit and points at it there.
async function openHit(hit) {
  $('find-results').hidden = true;
  if (!hit.in_menu) { message(say('find.no_menu'), false); return; }
  const kind = hit.offline ? 'offline' : 'online';
  showTab(kind);
  if (!$('tree-' + kind).childElementCount) await buildTree(kind);
  const menu = hit.kind === 'menu' ? hit.name : hit.menu;
  if (!(await showMenu(kind, menu))) return;
  const selector = hit.kind === 'variable' ? `.entry[data-var="${CSS.escape(hit.name)}"]`
    : hit.kind === 'method' ? `button[data-method="${CSS.escape(hit.name)}"]` : 'h2';
  const target = $('menu-' + kind).querySelector(selector);
  if (!target) return;
  target.classList.add('found');
  target.scrollIntoView({ block: 'center' });
  setTimeout(() => target.classList.remove('found'), 4000);
}

// ---------------------------------------------------------------- tables

function axisTitle(a) {
  if (!a) return '';
  const label = oneLine(a.label);
  return a.unit ? `${label} (${pick(a.unit)})` : label;
}

function renderTable(t) {
  state.table = t;
  const grid = $('table-grid');
  grid.replaceChildren(el('tr', {}, el('th', { text: '#' }), el('th', { text: axisTitle(t.x) || 'X' }),
    el('th', { text: axisTitle(t.y) || 'Y' })));
  t.points.forEach((p, k) => {
    const cell = (i) => {
      const axis = i ? t.y : t.x;
      const input = el('input', { 'aria-label': `${i ? 'Y' : 'X'} ${k + 1}`, inputmode: 'decimal' });
      input.value = formatNumber(p[i] ?? 0, axis && axis.format);
      input.addEventListener('change', () => {
        const n = Number(input.value.replace(',', '.'));
        if (!Number.isFinite(n)) { input.value = formatNumber(p[i], axis && axis.format); message(say('check.number'), true); return; }
        p[i] = n;
        plotTable();
      });
      return el('td', {}, input);
    };
    grid.append(el('tr', {}, el('th', { text: String(k + 1) }), cell(0), cell(1)));
  });
  plotTable();
}

// Room for the widest tick label of an axis, so that none is cut.
function axisSize(self, values) {
  if (!values || !values.length) return 50;
  const ctx = self.ctx;
  ctx.save();
  ctx.font = '12px system-ui, sans-serif';
  const widest = Math.max(...values.map((v) => ctx.measureText(String(v)).width));
  ctx.restore();
  return Math.ceil(widest / (window.devicePixelRatio || 1)) + 24;
}

function plotTable() {
  const t = state.table;
  if (!t) return;
  const pts = t.points.map((p) => [Number(p[0]) || 0, Number(p[1]) || 0]).sort((a, b) => a[0] - b[0]);
  const data = [pts.map((p) => p[0]), pts.map((p) => p[1])];
  const box = $('table-plot');
  if (state.plot) state.plot.destroy();
  const ticks = (fmt) => (u, vals) => vals.map((v) => formatNumber(v, fmt));
  state.plot = new uPlot({
    width: Math.max(240, box.clientWidth - 20), height: 320,
    scales: { x: { time: false } },
    axes: [
      { label: axisTitle(t.x), values: ticks(t.x && t.x.format) },
      { label: axisTitle(t.y), values: ticks(t.y && t.y.format), size: axisSize },
    ],
    series: [{ label: axisTitle(t.x) || 'X' }, { label: axisTitle(t.y) || 'Y', stroke: '#0b6bcb', width: 2, points: { size: 5 } }],
  }, data, box);
}

async function loadTable() {
  const t = await guarded(() => api('GET', `/api/table/${$('table-kind').value}`));
  if (t) renderTable(t);
}

async function readTable() {
  const t = await guarded(() => api('POST', `/api/table/${$('table-kind').value}/read`));
  if (t) { renderTable(t); message(say(t.run && t.run.aborted ? 'progress.cancelled' : 'progress.done'), t.run && t.run.aborted); }
}

async function writeTable() {
  if (!state.table) return;
  const t = await guarded(() => api('POST', `/api/table/${$('table-kind').value}/write`, { points: state.table.points }));
  if (!t) return;
  renderTable(t);
  const failed = t.status === 21 || (t.run && t.run.aborted);
  message(say(t.status === 21 ? 'progress.invalid' : failed ? 'progress.cancelled' : 'progress.done') +
          (t.run && t.run.history_error ? '\n' + t.run.history_error : ''), failed);
  refreshAll();
}

// ---------------------------------------------------------------- data sets

// Hands the data set to the browser as a file, named from the tag and the
// time as the server suggests; returns the name.
function saveDataset(ds) {
  const file = ds.suggested_name || 'dataset.json';
  delete ds.suggested_name;
  const blob = new Blob([JSON.stringify(ds, null, 2)], { type: 'application/json' });
  const a = el('a', { href: URL.createObjectURL(blob), download: file });
  document.body.append(a);
  a.click();
  a.remove();
  return file;
}

async function uploadDataset() {
  const ds = await guarded(() => api('POST', '/api/upload'));
  progressDone();
  if (!ds) return;
  // Named from the tag and the time, as the server suggests.
  const file = saveDataset(ds);
  state.dataset = state.lastUpload = ds;
  $('off-last').disabled = false;
  $('ds-info').textContent = say('dataset.uploaded', { n: Object.keys(ds.values).length, file });
  const missing = (ds.missing || []).length;
  if (missing) message(say('dataset.missing', { n: missing }), true);
  $('ds-compare').disabled = $('ds-download').disabled = false;
}

async function chooseDataset() {
  const file = $('ds-file').files[0];
  if (!file) return;
  try {
    const ds = JSON.parse(await file.text());
    if (!ds || typeof ds !== 'object' || typeof ds.values !== 'object') throw new Error('"values"?');
    state.dataset = ds;
    $('ds-info').textContent = say('dataset.chosen', { file: file.name, n: Object.keys(ds.values).length });
    $('ds-compare').disabled = $('ds-download').disabled = false;
  } catch (e) {
    state.dataset = null;
    $('ds-compare').disabled = $('ds-download').disabled = true;
    message(say('dataset.bad', { file: file.name, why: e.message }), true);
  }
}

function datasetCell(value, row) {
  if (value === null || value === undefined) return '—';
  const text = row.type ? displayValue({ type: row.type, value }) : String(value);
  return row.unit ? `${text} ${pick(row.unit)}` : text;
}

async function compareDataset() {
  if (!state.dataset) return;
  const res = await guarded(() => api('POST', '/api/compare', { dataset: state.dataset }));
  progressDone();
  if (!res) return;
  const table = $('ds-compare-table');
  table.replaceChildren(el('tr', {}, el('th', { text: '' }), el('th', { text: say('compare.file') }),
    el('th', { text: say('compare.device') })));
  const rows = [...res.rows].sort((a, b) => Number(a.equal) - Number(b.equal));
  for (const r of rows) {
    const cls = r.equal ? '' : 'diff';
    const label = (oneLine(r.label) || r.name) + (r.where ? ` (${oneLine(r.where)})` : '');
    table.append(el('tr', { 'data-equal': String(r.equal), 'data-name': r.name },
      el('td', { text: label }),
      el('td', { class: cls, text: r.problem ? r.problem : datasetCell(r.file, r) }),
      el('td', { class: cls, text: datasetCell(r.device, r) })));
  }
  const skipped = (res.skipped || []).length;
  $('ds-info').textContent = (res.differ ? say('compare.differ', { differ: res.differ, total: res.rows.length })
    : say('compare.none')) + (skipped ? '; ' + say('compare.skipped', { n: skipped }) : '');
}

async function downloadDataset() {
  if (!state.dataset) return;
  if (await downloadWithPlan(state.dataset)) compareDataset();
  refreshAll();
}

// Shows what a download of `ds` would change and, once confirmed, downloads
// it; true when it was downloaded.
async function downloadWithPlan(ds) {
  const plan = await guarded(() => api('POST', `/api/download/plan?lang=${state.lang}`, { dataset: ds }));
  if (!plan) return false;
  if (!plan.writes.length && !plan.table_writes.length) { message(say('plan.nothing')); return false; }
  const lines = [];
  if (plan.writes.length) {
    lines.push(say('plan.writes', { n: plan.writes.length }));
    const list = el('ul', { class: 'plan-list', 'data-testid': 'plan-writes' });
    for (const w of plan.writes)
      list.append(el('li', { 'data-name': w.name, text: `${w.label}: ${w.from || '—'} → ${w.to}` }));
    lines.push(list);
  }
  if (plan.table_writes.length) lines.push(say('plan.tables', { n: plan.table_writes.length }));
  if (plan.already_held.length) lines.push(say('plan.held', { n: plan.already_held.length }));
  const readOnly = plan.not_written.filter((n) => n.kind === 'read-only').length;
  if (readOnly) lines.push(say('plan.read_only', { n: readOnly }));
  const notNow = plan.not_written.filter((n) => n.kind === 'not now');
  if (notNow.length) {
    lines.push(say('plan.not_now'));
    const list = el('ul', { class: 'plan-list' });
    for (const n of notNow) list.append(el('li', { text: `${n.label}: ${n.why}` }));
    lines.push(list);
  }
  if (!(await ask(say('plan.title'), lines, 'button.download'))) return false;
  const res = await guarded(() => api('POST', '/api/download', { dataset: ds }));
  progressDone();
  if (!res) return false;
  message(say('download.done', { written: res.written.length, unchanged: res.unchanged, skipped: res.skipped.length }));
  return true;
}

// ---------------------------------------------------------------- offline work

// The offline values as the host holds them, as a data set.
async function offlineSet() {
  return guarded(() => api('POST', '/api/offline/save'));
}

// Puts a data set's values into the offline tree.
async function loadOffline(ds, file) {
  const { suggested_name: _, ...set } = ds;
  const res = await guarded(() => api('POST', '/api/offline/load', { dataset: set }));
  if (!res) return;
  $('off-info').textContent = say('offline.loaded', { file, n: res.loaded });
  if (res.keep_error) message(res.keep_error, true);
  if (state.current.offline) await showMenu('offline', state.current.offline, true);
}

async function chooseOfflineFile() {
  const file = $('off-file').files[0];
  if (!file) return;
  let ds;
  try {
    ds = JSON.parse(await file.text());
    if (!ds || typeof ds !== 'object' || typeof ds.values !== 'object') throw new Error('"values"?');
  } catch (e) {
    message(say('dataset.bad', { file: file.name, why: e.message }), true);
    return;
  }
  await loadOffline(ds, file.name);
}

async function saveOffline() {
  const ds = await offlineSet();
  if (!ds) return;
  delete ds.left_out;
  const n = Object.keys(ds.values).length;
  const file = saveDataset(ds);
  $('off-info').textContent = say('offline.saved', { n, file });
}

async function downloadOffline() {
  const ds = await offlineSet();
  if (!ds) return;
  delete ds.suggested_name;
  delete ds.left_out;
  await downloadWithPlan(ds);
  refreshAll();
}

// ---------------------------------------------------------------- observe

const KEEP = 240;

function onObserve(d) {
  if (!d.values) return;
  $('observe-title').textContent = oneLine(d.label) || say('tab.observe');
  for (const v of d.values) {
    let c = state.charts[v.name];
    if (!c) {
      const now = el('span', { class: 'now' });
      const range = el('span', { class: 'range' });
      const box = el('div', { class: 'chart', 'data-var': v.name },
        el('h3', {}, el('span', { class: 'title', text: oneLine(v.label) }), now), range);
      $('observe-charts').append(box);
      c = state.charts[v.name] = { box, now, range, t: [], y: [], label: v.label };
      c.plot = new uPlot({
        width: Math.max(240, Math.min(400, box.clientWidth - 12)), height: 160, legend: { show: false },
        scales: { x: { time: false } },
        axes: [{}, { values: (u, vals) => vals.map((x) => formatNumber(x, v.format)), size: axisSize }],
        series: [{}, { stroke: '#0b6bcb', width: 2 }],
      }, [[], []], box);
    }
    c.format = v.format;
    c.unit = v.unit;
    if (typeof v.value === 'number') {
      c.t.push(d.t);
      c.y.push(v.value);
      if (c.t.length > KEEP) { c.t.shift(); c.y.shift(); }
      c.plot.setData([c.t, c.y]);
    }
    const unit = v.unit ? ' ' + pick(v.unit) : '';
    c.now.textContent = `${formatNumber(v.value, v.format)}${unit}`;
    showRange(c);
  }
}

// The lowest and highest value the chart draws, beside it.
function showRange(c) {
  if (!c.y.length) { c.range.textContent = ''; return; }
  const unit = c.unit ? ' ' + pick(c.unit) : '';
  c.range.textContent = `${say('observe.min')} ${formatNumber(Math.min(...c.y), c.format)}${unit} · ` +
    `${say('observe.max')} ${formatNumber(Math.max(...c.y), c.format)}${unit}`;
}

function relabelCharts() {
  for (const c of Object.values(state.charts)) {
    c.box.querySelector('.title').textContent = oneLine(c.label);
    showRange(c);
  }
}

// ---------------------------------------------------------------- diagnostics

// The diagnosis menu's methods and the device's own framework methods;
// one that cannot run now says why.
const DEVICE_METHODS = ['Reset_Config_changed_Flag', 'Restart_Device'];
async function loadDiagnosisMethods() {
  const box = $('diag-methods');
  const menu = await api('GET', `/api/menu/menu_Diagnosis?lang=${state.lang}`).catch(() => null);
  const names = [...((menu && menu.entries) || []).filter((e) => e.kind === 4).map((e) => e.ref), ...DEVICE_METHODS];
  const buttons = [];
  for (const name of names) {
    const m = await api('GET', `/api/method/${name}?lang=${state.lang}`).catch(() => null);
    if (!m) continue;
    const available = m.validity !== false;
    const b = el('button', { 'data-method': name, text: oneLine(m.label) || name, disabled: !available,
      title: available ? pick(m.help) : say('method.not_available', { why: m.condition || '' }),
      onclick: () => runMethod(name, m.label) });
    buttons.push(available ? b : el('span', { class: 'unavailable' }, b,
      el('span', { class: 'why', text: say('method.not_available', { why: m.condition || '' }) })));
  }
  box.replaceChildren(...buttons);
}

function renderDiagnostics(s) {
  const box = $('diagnostics');
  const set = setBits(s);
  const kinds = ['alarm', 'error', 'warning', 'note'];
  set.sort((a, b) => kinds.indexOf(a.kind) - kinds.indexOf(b.kind));
  const row = (b, on) => el('div', {
    class: on ? `bit set ${b.kind}` : 'bit', 'data-set': String(on), 'data-variable': b.variable,
    'data-mask': String(b.mask),
  }, el('span', { class: 'sev', text: on ? say(`status.${b.kind}`) : '' }), el('span', { class: 'text', text: bitText(b) }));
  const now = el('section', { class: 'status-now', id: 'diag-set' },
    el('h3', { text: `${say('status.reported')}: ${summaryWords(s)}` }));
  for (const b of set) now.append(row(b, true));
  // Unset bits quietly, for reference; bits without a meaning are left out.
  const rest = el('details', { class: 'status-rest', id: 'diag-unset' }, el('summary', { text: say('status.not_reported') }));
  for (const b of (s.bits || []).filter((x) => !x.set)) rest.append(row(b, false));
  box.replaceChildren(now, rest);
  if (s.error) box.prepend(el('p', { class: 'error', text: say('status.unread', { why: s.error }) }));
}

async function loadDiagnostics() {
  loadDiagnosisMethods();
  const s = await refreshStatus();
  if (s) renderDiagnostics(s);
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

// The universal texts' limits; the packed-ASCII ones hold upper case only.
const UNIVERSAL_TEXTS = { tag: [8, true], descriptor: [16, true], message: [32, true], long_tag: [32, false], date: [10, false] };

function universalLimits() {
  const [limit, packed] = UNIVERSAL_TEXTS[$('universal-name').value] || [32, false];
  const input = $('universal-value');
  input.maxLength = limit;
  input.dataset.packed = packed ? 'yes' : 'no';
  $('universal-limit').textContent = say('entry.at_most', { n: limit });
  if (!packed) $('universal-upper').hidden = true;
  else universalUpper();
}

// Lower case taken as upper case as it is typed in a packed-ASCII text, and said.
let universalUpper = () => {};

async function writeUniversal(ev) {
  ev.preventDefault();
  const name = $('universal-name').value;
  const value = $('universal-value').value;
  const res = await guarded(() => api('POST', '/api/universal', { name, value }));
  if (!res) return;
  message(`${name}: ${res.value}` + (res.note ? `\n${res.note}` : ''));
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
  if (name === 'tables' && state.table) plotTable();
  if (name === 'diagnostics') loadDiagnostics();
  if (name === 'universal') loadUniversal();
  if (name === 'offline' && !$('tree-offline').childElementCount)
    buildTree('offline').then(() => {
      // The tree fills in while the user may already have opened a menu from it.
      if (!state.current.offline) showMenu('offline', 'matrix_parameters_OFFLINE');
    });
}

async function applyLanguage() {
  document.documentElement.lang = state.lang;
  $('lang').value = state.lang;
  await loadWords();
  applyWords();
  showAccess(state.access);
  showStatus(state.status);
  relabelTree();
  relabelCharts();
  if (state.table) renderTable(state.table);
  refreshAll();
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
      $('token-error').textContent = say(e.status === 429 ? 'token.busy' : 'token.wrong');
    }
  }
}

async function start() {
  document.documentElement.lang = state.lang;
  $('lang').value = state.lang;
  await loadWords().catch(() => {});
  applyWords();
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
  $('status-summary').addEventListener('click', () => showTab('diagnostics'));
  $('table-kind').addEventListener('change', loadTable);
  $('table-read').addEventListener('click', readTable);
  $('table-write').addEventListener('click', writeTable);
  $('ds-upload').addEventListener('click', uploadDataset);
  $('ds-file').addEventListener('change', chooseDataset);
  $('ds-compare').addEventListener('click', compareDataset);
  $('ds-download').addEventListener('click', downloadDataset);
  $('off-file').addEventListener('change', chooseOfflineFile);
  $('off-last').addEventListener('click', () => state.lastUpload && loadOffline(state.lastUpload, say('button.upload')));
  $('off-save').addEventListener('click', saveOffline);
  $('off-download').addEventListener('click', downloadOffline);
  $('changes-write').addEventListener('click', writeChanges);
  $('changes-discard').addEventListener('click', discardChanges);
  $('undo').addEventListener('click', undoLast);
  $('diag-refresh').addEventListener('click', loadDiagnostics);
  $('universal-read').addEventListener('click', loadUniversal);
  $('universal-form').addEventListener('submit', writeUniversal);
  $('universal-name').addEventListener('change', universalLimits);
  universalUpper = upperAsTyped($('universal-value'), () => {
    $('universal-upper').textContent = say('entry.upper_case');
    $('universal-upper').hidden = false;
  });
  $('find-form').addEventListener('submit', (ev) => { ev.preventDefault(); find($('find').value); });
  $('find').addEventListener('input', () => {
    clearTimeout(find.timer);
    find.timer = setTimeout(() => find($('find').value), 250);
  });
  $('find').addEventListener('keydown', (ev) => { if (ev.key === 'Escape') $('find-results').hidden = true; });
  const id = await guarded(() => api('GET', '/api/identity'));
  if (id && id.description_fits === false) {
    // Another device than the description's: its universal view only.
    state.mismatch = true;
    $('device-name').textContent = 'HART device';
    $('device-info').textContent = `id ${(id.connected || {}).device_id ?? ''}`;
    showMismatch(id.mismatch);
    document.body.dataset.ready = 'true';
    return;
  }
  await refreshHeader();
  await buildTree('online');
  await showMenu('online', 'matrix_parameters');
  pollStatus();
  document.body.dataset.ready = 'true';
}

start();
