// The live station page. Every text from the station is put in with textContent: a module that
// answers markup shows that markup as text. Nothing is fetched but this server's WebSocket.
'use strict';

const STATES = {
  'idle': '空闲',
  'waiting-device': '等待设备',
  'waiting-module': '等待模块',
  'waiting-gone': '请取下模块',
  'finished': '已结束',
};
const VERDICTS = { pass: '通过', fail: '失败', cut: '中断' };

let ports = [];
let portsAt = 0;

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined && text !== null) node.textContent = String(text);
  return node;
}

function seconds(ms) {
  return (ms / 1000).toFixed(1) + ' 秒';
}

function stateText(p) {
  if (p.state === 'searching') return '搜索波特率 ' + p.baud + ' (第' + p.attempt + '次)';
  if (p.state === 'testing') return '第' + p.step + '/' + p.stepCount + '步 ' + p.command;
  return STATES[p.state] || p.state;
}

function elapsed(p) {
  return p.running ? p.elapsedMs + (performance.now() - portsAt) : p.elapsedMs;
}

function renderTiles() {
  const tiles = document.getElementById('tiles');
  const nodes = [];
  for (const p of ports) {
    const tile = el('div', 'tile');
    tile.dataset.port = p.port;
    tile.dataset.verdict = p.verdict;
    if (p.verdict) tile.classList.add(p.verdict);
    else if (p.state === 'testing' || p.state === 'searching') tile.classList.add('testing');
    const head = el('div', 'head');
    head.append(el('span', 'port', p.port), el('span', 'device', p.device));
    tile.append(head, el('div', 'state', stateText(p)));
    tile.append(el('div', 'verdict', p.verdict ? VERDICTS[p.verdict] : ''));
    let detail = '';
    if (p.verdict === 'pass') detail = 'IMEI ' + p.imei;
    else if (p.verdict) detail = p.diagnosis;
    else if (p.note) detail = p.note;
    tile.append(el('div', 'detail', detail));
    const foot = el('div', 'foot');
    foot.append(el('span', 'elapsed', '用时 ' + seconds(elapsed(p))),
                el('span', 'tally', '通过 ' + p.passed + ' / 失败 ' + p.failed));
    tile.append(foot);
    nodes.push(tile);
  }
  tiles.replaceChildren(...nodes);
}

function renderCounts(m) {
  document.getElementById('tested').textContent = m.tested;
  document.getElementById('passed').textContent = m.passed;
  document.getElementById('failed').textContent = m.failed;
  document.getElementById('cut').textContent = m.cut;
  document.getElementById('yield').textContent =
    m.tested ? (100 * m.passed / m.tested).toFixed(1) + '%' : '—';
  const since = new Date(m.since);
  document.getElementById('since').textContent =
    isNaN(since) ? '' : '自 ' + since.toLocaleTimeString('zh-CN', { hour12: false }) + ' 起';
}

function renderRuns(runs) {
  const rows = [];
  for (const r of runs) {
    const row = el('tr');
    const ended = new Date(r.endedAt);
    row.append(el('td', '', isNaN(ended) ? '' : ended.toLocaleTimeString('zh-CN', { hour12: false })),
               el('td', '', r.port), el('td', r.outcome, VERDICTS[r.outcome] || r.outcome),
               el('td', '', r.imei), el('td', '', r.diagnosis));
    const cell = el('td');
    for (const m of r.measurements) {
      const text = m.name + ' ' + m.value + (m.units ? ' ' + m.units : '');
      const item = el('span', 'm ' + m.verdict, text);
      if (m.limits) item.title = m.limits;
      cell.append(item);
    }
    row.append(cell, el('td', '', seconds(r.durationMs)));
    rows.push(row);
  }
  document.getElementById('runs').replaceChildren(...rows);
}

function setLink(up) {
  const link = document.getElementById('link');
  link.className = up ? 'up' : 'down';
  link.textContent = up ? '已连接' : '连接中断,正在重连…';
}

function connect() {
  const socket = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/live');
  socket.onopen = () => setLink(true);
  socket.onmessage = (event) => {
    let m;
    try { m = JSON.parse(event.data); } catch (e) { return; }
    if (m.kind === 'ports') {
      ports = m.ports;
      portsAt = performance.now();
      renderCounts(m);
      renderTiles();
    } else if (m.kind === 'runs') {
      renderRuns(m.runs);
    }
  };
  socket.onclose = () => {
    setLink(false);
    setTimeout(connect, 1000);
  };
}

setInterval(() => { if (ports.some((p) => p.running)) renderTiles(); }, 500);
connect();
