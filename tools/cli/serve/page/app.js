// The Kavrilo dashboard: the board's live state from the server's event stream, and every control
// as a request to its JSON API. The server holds the board; this page only asks.
"use strict";

const MOTORS = 3;
const CHART_SECONDS = 30;
const CHART_REDRAW_MS = 100;
const JOG_RENEW_MS = 200;  // a held jog is renewed this often ...
const JOG_LEASE_MS = 700;  // ... and braked by the server if not renewed within this

const dashboard = {
  present: false,
  motors: [],
  charts: [],
  fields: [],
  params: null,
  axes: [],  // per motor: the stage profile's axis, or null (shown in microsteps)
  jogs: new Map(),
  stateEvents: 0,  // updates received, for the benchmark and the curious
};
window.dashboard = dashboard;

const $ = (id) => document.getElementById(id);

// A server with several boards serves each at /?board=SERIAL; every request of the page names it.
const BOARD = new URLSearchParams(location.search).get("board");
function onBoard(path) { return BOARD === null ? path : `${path}?board=${encodeURIComponent(BOARD)}`; }

function now() { return performance.now() / 1000; }

// A value in an axis's units as the tool shows it: up to ten significant digits, no trailing noise.
function userNumber(value) { return String(Number(Number(value).toPrecision(10))); }

// The chart's time is the server's (its reads carry t_ms), run on between reads by the page's
// clock, so that samples fetched from the server's history and those from the stream agree.
const serverClock = { t: 0, at: 0 };
function serverNow() { return serverClock.t + (now() - serverClock.at); }

// --- The API. -----------------------------------------------------------------------------------

async function api(path, body) {
  const init = body === undefined
    ? { method: "GET" }
    : { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) };
  let response;
  try {
    response = await fetch(onBoard(path), init);
  } catch (error) {
    log(`${path}: the server cannot be reached`, true);
    throw error;
  }
  const reply = await response.json().catch(() => ({ error: `HTTP ${response.status}` }));
  if (!response.ok) {
    if (body === undefined) log(`${path}: ${reply.error}`, true);  // a POST is logged from its event
    const error = new Error(reply.error);
    error.reply = reply;
    throw error;
  }
  return reply;
}

function act(path, body) { return api(path, body || {}).catch(() => undefined); }

// --- The action log. ----------------------------------------------------------------------------

function log(text, isError) {
  const item = document.createElement("li");
  item.textContent = `${new Date().toLocaleTimeString()}  ${text}`;
  if (isError) item.className = "error";
  const list = $("log");
  list.prepend(item);
  while (list.children.length > 200) list.lastChild.remove();
}

function describeAction(event) {
  const name = event.path.replace("/api/", "");
  if (event.error) return `${name} ${JSON.stringify(event.request)} refused: ${event.error.error}`;
  const result = event.result || {};
  if (result.motors) {
    return `${name}: ` + result.motors.map((m) =>
      (m.axis !== undefined ? `${m.axis} → ${userNumber(m.target_value)} ${m.unit} (step ${m.target})`
        : `motor ${m.motor}` + (m.target !== undefined ? ` → ${m.target}` : "")) +
      (m.stop_position !== undefined ? ` stops at ${m.stop_position}` : "")).join(", ");
  }
  const shown = Object.assign({}, result);
  delete shown.action;
  return `${name} ${JSON.stringify(shown)}`;
}

// --- Motor cards. -------------------------------------------------------------------------------

function makeChart(canvas, axis) {
  if (!window.Chart) return null;
  const unit = axis ? axis.unit : "microsteps";
  const rate = axis ? `${axis.unit}/s` : "Hz";
  const line = (label, color, axis, extra) => Object.assign(
    { label, data: [], borderColor: color, backgroundColor: color, yAxisID: axis,
      pointRadius: 0, borderWidth: 1.5, tension: 0 }, extra);
  return new Chart(canvas, {
    type: "line",
    data: {
      datasets: [
        line("position", "#2463eb", "y"),
        line("target", "#9aa5b5", "y", { borderDash: [6, 4], stepped: true }),
        line(`velocity / ${rate}`, "#e8590c", "v"),
      ],
    },
    options: {
      animation: false,
      parsing: false,
      normalized: true,
      maintainAspectRatio: false,
      interaction: { mode: "nearest", intersect: false },
      plugins: { legend: { labels: { boxWidth: 12, font: { size: 11 } } } },
      scales: {
        x: { type: "linear", min: -CHART_SECONDS, max: 0, title: { display: true, text: "s" },
             ticks: { font: { size: 10 } } },
        y: { position: "left", title: { display: true, text: unit }, ticks: { font: { size: 10 } } },
        v: { position: "right", grid: { drawOnChartArea: false }, title: { display: true, text: rate },
             ticks: { font: { size: 10 } } },
      },
    },
  });
}

// What a card of an axis shows besides the motor's: the name, the unit, the scale and the soft
// limits, and its controls in the axis's units.
function describeAxis(part, m, axis) {
  part("title").textContent = axis.name;
  part("title").title = `motor ${m}`;
  const limits = axis.limits ? `soft limits ${userNumber(axis.limits[0])} to ${userNumber(axis.limits[1])} ${axis.unit}`
                             : "no soft limits";
  part("axis-line").textContent = `motor ${m} · ${userNumber(axis.steps_per_unit)} microsteps per ${axis.unit}` +
    (axis.sign < 0 ? " · reversed" : "") + (axis.offset ? ` · offset ${userNumber(axis.offset)} ${axis.unit}` : "") +
    ` · ${limits}`;
  part("axis-line").hidden = false;
  for (const name of ["position-unit", "target-unit", "move-unit"]) part(name).textContent = axis.unit;
  part("velocity-unit").textContent = `${axis.unit}/s`;
  part("jog-unit").textContent = `${axis.unit}/s`;
  part("position-steps").hidden = part("target-steps").hidden = false;
  part("jog-left").title = `hold to jog toward lower values (${axis.unit})`;
  part("jog-right").title = `hold to jog toward higher values (${axis.unit})`;
  part("jog-speed").value = axis.velocity || 1;
  part("jog-speed").step = "any";
  part("jog-speed").min = "0";
  part("move-input").step = "any";
  part("reference").hidden = false;
}

function buildCards() {
  const template = $("motor-card");
  for (let m = 0; m < MOTORS; ++m) {
    const card = template.content.firstElementChild.cloneNode(true);
    card.id = `motor-${m}`;
    const part = (name) => card.querySelector("." + name);
    const axis = dashboard.axes[m];
    part("title").textContent = `Motor ${m}`;
    for (const name of ["position", "target", "velocity", "state", "jog-left", "jog-right", "jog-speed",
                        "move-input", "move-relative", "move-go", "home", "zero", "stop", "chart",
                        "reference", "position-steps", "target-steps", "axis-line"]) {
      part(name).id = `${name}-${m}`;
    }
    part("progress").id = `progress-${m}`;
    if (axis) describeAxis(part, m, axis);
    $("motors").append(card);

    const motor = { card, part, axis, samples: [] };
    dashboard.motors.push(motor);
    dashboard.charts.push(makeChart(part("chart"), axis));

    holdToJog(part("jog-left"), m, -1);
    holdToJog(part("jog-right"), m, +1);
    const named = axis ? { axis: axis.name } : { motor: m };
    part("move").addEventListener("submit", (event) => {
      event.preventDefault();
      const value = Number(part("move-input").value);
      const valid = axis ? Number.isFinite(value) : Number.isInteger(value);
      part("move-input").classList.toggle("invalid", !valid);
      if (!valid) return;
      const where = axis ? { value } : { position: value };
      act("/api/move", Object.assign({}, named, where, { relative: part("move-relative").checked }));
    });
    part("home").addEventListener("click", () => act("/api/home", named));
    part("zero").addEventListener("click", () => act("/api/zero", named));
    part("stop").addEventListener("click", () => stopMotors(m));
  }
}

// A jog runs while its button is held: renewed while held, stopped when let go (and braked by
// the server on its own if the renewals stop, say because the page went away).
function holdToJog(button, motor, direction) {
  const start = (event) => {
    event.preventDefault();
    if (dashboard.jogs.has(motor) || button.disabled) return;
    const axis = dashboard.axes[motor];
    const speed = Math.abs(Number($(`jog-speed-${motor}`).value)) || (axis ? 1 : 1000);
    const body = axis ? { axis: axis.name, velocity: direction * speed, hold_ms: JOG_LEASE_MS }
                      : { motor, velocity_hz: direction * speed, hold_ms: JOG_LEASE_MS };
    const jog = { button, timer: null, refused: false };
    // A refused jog (at a soft limit, during a homing run) is said once in the log: its renewals
    // end, and letting go sends no stop.
    const send = () => act("/api/jog", body).then((reply) => {
      if (reply !== undefined || dashboard.jogs.get(motor) !== jog) return;
      clearInterval(jog.timer);
      jog.refused = true;
    });
    dashboard.jogs.set(motor, jog);
    jog.timer = setInterval(send, JOG_RENEW_MS);
    send();
    button.classList.add("held");
    if (button.setPointerCapture && event.pointerId !== undefined) button.setPointerCapture(event.pointerId);
  };
  const end = () => {
    const jog = dashboard.jogs.get(motor);
    if (!jog || jog.button !== button) return;
    clearInterval(jog.timer);
    dashboard.jogs.delete(motor);
    button.classList.remove("held");
    if (!jog.refused) act("/api/stop", { motor });
  };
  button.addEventListener("pointerdown", start);
  for (const name of ["pointerup", "pointercancel", "lostpointercapture"]) button.addEventListener(name, end);
  button.addEventListener("keydown", (event) => { if (event.key === " " || event.key === "Enter") start(event); });
  button.addEventListener("keyup", end);
  button.addEventListener("blur", end);
}

function stopMotors(motor) {
  for (const [m, jog] of dashboard.jogs) {
    if (motor === undefined || m === motor) {
      clearInterval(jog.timer);
      jog.button.classList.remove("held");
      dashboard.jogs.delete(m);
    }
  }
  return act("/api/stop", motor === undefined ? {} : { motor });
}

function progressOf(m) {
  const span = m.target - m.move_start;
  if (span === 0) return 100;
  const done = (m.position - m.move_start) / span;
  return Math.max(0, Math.min(100, Math.round(done * 100)));
}

function stateText(m) {
  if (m.homing_state >= 1 && m.homing_state <= 3) return `homing: ${m.homing.replace("_", " ")}`;
  if (m.mode_name === "velocity") return m.velocity_hz !== 0 ? "jogging" : "velocity mode, at rest";
  if (m.moving) return "moving";
  return m.homing === "homed" ? "at rest, homed" : "at rest";
}

// What a motor's chart and readout show of a read: its axis's units, else microsteps and Hz.
function shownValues(m) {
  if (m.axis === undefined) return { position: m.position, target: m.target, velocity: m.velocity_hz };
  return { position: m.value, target: m.target_value, velocity: m.velocity_value };
}

function showReference(motor, m) {
  const badge = motor.part("reference");
  if (!motor.axis) return;
  badge.textContent = m.referenced ? "referenced" : "not referenced";
  badge.title = m.referenced ? "homed or given its position since the board appeared"
    : "not homed or given its position since the board appeared: home it or zero it" +
      (motor.axis.limits ? " before it moves within its soft limits" : "");
  badge.classList.toggle("unreferenced", !m.referenced);
}

function showMotor(index, m, t) {
  const motor = dashboard.motors[index];
  const shown = shownValues(m);
  const number = m.axis === undefined ? String : userNumber;
  motor.part("position").textContent = number(shown.position);
  motor.part("target").textContent = number(shown.target);
  motor.part("velocity").textContent = number(shown.velocity);
  motor.part("position-steps").textContent = `step ${m.position}`;
  motor.part("target-steps").textContent = `step ${m.target}`;
  showReference(motor, m);
  const state = motor.part("state");
  state.textContent = stateText(m);
  state.classList.toggle("moving", m.moving);
  motor.part("left").classList.toggle("on", m.left_switch);
  motor.part("right").classList.toggle("on", m.right_switch);
  const percent = progressOf(m);
  const bar = motor.part("progress");
  bar.setAttribute("aria-valuenow", String(percent));
  bar.querySelector(".bar").style.width = `${percent}%`;
  bar.querySelector(".percent").textContent = `${percent} %`;
  const last = motor.samples[motor.samples.length - 1];
  if (!last || last.t < t) motor.samples.push({ t, position: shown.position, target: shown.target, velocity: shown.velocity });
  while (motor.samples.length && motor.samples[0].t < t - CHART_SECONDS) motor.samples.shift();
}

// The user position of a microstep: sign * steps / steps_per_unit + offset.
function axisValue(axis, steps) { return axis.sign * steps / axis.steps_per_unit + axis.offset; }

// The last 30 s as the server read them, for a page opened (or reconnected) in the middle.
async function loadHistory() {
  let history;
  try {
    history = await api("/api/history");
  } catch (error) {
    return;
  }
  history.motors.forEach((h, i) => {
    const motor = dashboard.motors[i];
    const newer = motor.samples.filter((s) => s.t > history.t_ms[history.t_ms.length - 1] / 1000);
    const place = motor.axis ? (steps) => axisValue(motor.axis, steps) : (steps) => steps;
    const rate = motor.axis ? (hz) => motor.axis.sign * hz / motor.axis.steps_per_unit : (hz) => hz;
    motor.samples = history.t_ms.map((t, k) => ({
      t: t / 1000, position: place(h.position[k]), target: place(h.target[k]), velocity: rate(h.velocity_hz[k]) }))
      .concat(newer);
  });
}

let lastRedraw = 0;
function redrawCharts() {
  requestAnimationFrame(redrawCharts);
  if (now() - lastRedraw < CHART_REDRAW_MS / 1000) return;
  lastRedraw = now();
  const t = serverNow();
  dashboard.motors.forEach((motor, i) => {
    const chart = dashboard.charts[i];
    if (!chart) return;
    const [position, target, velocity] = chart.data.datasets;
    position.data = motor.samples.map((s) => ({ x: s.t - t, y: s.position }));
    target.data = motor.samples.map((s) => ({ x: s.t - t, y: s.target }));
    velocity.data = motor.samples.map((s) => ({ x: s.t - t, y: s.velocity }));
    chart.update("none");
  });
}

// --- The board: present or gone. ------------------------------------------------------------------

function showPresence(present, board, reason) {
  const changed = present !== dashboard.present;
  dashboard.present = present;
  document.body.classList.toggle("board-gone", !present);
  $("controls").disabled = !present;
  $("stop-all").disabled = !present;
  $("gone-banner").hidden = present;
  $("board-state").textContent = present ? "connected" : "board gone";
  if (board) $("board-name").textContent = `${board.product} · serial ${board.serial} · board ${board.index}`;
  if (!present) for (const motor of [...dashboard.jogs.keys()]) stopMotors(motor);
  if (changed) {
    log(present ? "the board is here" : `the board is gone${reason ? ": " + reason : ""}`, !present);
    if (present) {
      loadParams();
      loadHistory();
    }
  }
}

// --- Parameters. --------------------------------------------------------------------------------

function fieldRange(field, motor) {
  let max = field.max;
  if (field.unit === "Hz") max = Math.min(max, motor.max_velocity_hz);
  if (field.unit === "Hz/s") max = Math.min(max, motor.max_acceleration_hz_per_s);
  return { min: field.min, max };
}

// The reason `value` cannot go to the board, or "" when it can.
function refusal(field, range, text) {
  const value = Number(text);
  const unit = field.unit ? ` ${field.unit}` : "";
  if (text.trim() === "" || !Number.isInteger(value) || value < range.min || value > range.max)
    return `${field.name} takes ${range.min} to ${range.max}${unit} at this motor's divisors`;
  if (field.name === "microsteps" && (value & (value - 1)) !== 0)
    return "microsteps takes 1, 2, 4, 8, 16, 32, 64 or 128";
  return "";
}

function showParams() {
  const rows = $("param-rows");
  rows.textContent = "";
  if (!dashboard.params) return;
  const m = Number($("param-motor").value);
  const motor = dashboard.params.motors[m];
  for (const field of dashboard.params.fields) {
    const range = fieldRange(field, motor);
    const row = document.createElement("tr");
    row.innerHTML = `<td><label></label><div class="range"></div></td>
      <td><input type="number"> <span class="unit"></span><div class="message" role="alert"></div></td>
      <td><button type="button">Set</button></td>`;
    const input = row.querySelector("input");
    const message = row.querySelector(".message");
    const button = row.querySelector("button");
    input.id = `param-${field.name}`;
    message.id = `param-message-${field.name}`;
    button.id = `param-set-${field.name}`;
    const label = row.querySelector("label");
    label.textContent = field.name;
    label.htmlFor = input.id;
    label.title = field.about;
    row.querySelector(".range").textContent = `${range.min} – ${range.max}${field.unit ? " " + field.unit : ""}`;
    row.querySelector(".unit").textContent = field.unit;
    input.min = range.min;
    input.max = range.max;
    input.value = motor[field.key];
    input.addEventListener("input", () => {
      input.classList.toggle("invalid", refusal(field, range, input.value) !== "");
      message.textContent = "";
    });
    button.addEventListener("click", async () => {
      const why = refusal(field, range, input.value);
      message.textContent = why;
      input.classList.toggle("invalid", why !== "");
      if (why) return;  // the board would mask it: nothing is sent
      const reply = await act("/api/params", { motor: m, name: field.name, value: Number(input.value) });
      if (reply) loadParams();
    });
    rows.append(row);
  }
}

async function loadParams() {
  try {
    dashboard.params = await api("/api/params");
    dashboard.fields = dashboard.params.fields;
  } catch (error) {
    return;
  }
  showParams();
}

// --- I2C. ---------------------------------------------------------------------------------------

function hex(n) { return "0x" + n.toString(16).toUpperCase().padStart(2, "0"); }

function parseByte(text, max) {
  const t = text.trim();
  if (!/^(0x[0-9a-f]{1,2}|[0-9]{1,3})$/i.test(t)) return null;
  const n = Number(t);
  return n <= max ? n : null;
}

function i2cRequest(withBytes, withCount) {
  const output = $("i2c-output");
  const address = parseByte($("i2c-address").value, 0x7f);
  if (address === null) { output.textContent = "the address is 0x00 to 0x7F (7-bit)"; return null; }
  const body = { address };
  if (withBytes) {
    const words = $("i2c-bytes").value.split(/[\s,]+/).filter((w) => w);
    const bytes = words.map((w) => parseByte(w, 255));
    if (!bytes.length || bytes.includes(null)) { output.textContent = "bytes are 0x00 to 0xFF, separated by spaces"; return null; }
    body.bytes = bytes;
  }
  if (withCount) body.count = Number($("i2c-count").value);
  return body;
}

function showI2c(reply) {
  if (!reply) { $("i2c-output").textContent = "refused: see the action log"; return; }
  const bytes = reply.bytes ? reply.bytes.map(hex).join(" ") : `${reply.count} bytes written`;
  $("i2c-output").textContent = `${hex(reply.address)}: ${bytes}\nbus: ${reply.status_text}`;
}

function wireI2c() {
  $("i2c-scan").addEventListener("click", async () => {
    const reply = await act("/api/i2c/scan");
    const table = $("i2c-found");
    table.textContent = "";
    const found = reply ? reply.addresses : [];
    if (!found.length) table.innerHTML = `<tr><td colspan="2" class="hint">no slave answered</td></tr>`;
    for (const a of found) {
      const row = document.createElement("tr");
      row.innerHTML = `<td>${hex(a)}</td><td>${hex(a << 1)}</td>`;
      table.append(row);
    }
  });
  const transfer = (path, withBytes, withCount) => async () => {
    const body = i2cRequest(withBytes, withCount);
    if (body) showI2c(await act(path, body));
  };
  $("i2c-read").addEventListener("click", transfer("/api/i2c/read", false, true));
  $("i2c-write").addEventListener("click", transfer("/api/i2c/write", true, false));
  $("i2c-write-read").addEventListener("click", transfer("/api/i2c/write-read", true, true));
}

// --- The stream. ----------------------------------------------------------------------------------

// A browser keeps at most six connections to one server, and each open page's stream holds one:
// a page out of sight lets its stream go, and takes it (and the chart's history) again when seen.
let stream = null;
function followVisibility() {
  document.addEventListener("visibilitychange", () => {
    if (document.hidden && stream) {
      stream.close();
      stream = null;
    } else if (!document.hidden && !stream) {
      connect();
      loadHistory();
    }
  });
}

function connect() {
  const events = new EventSource(onBoard("/api/events"));
  stream = events;
  events.addEventListener("state", (event) => {
    const state = JSON.parse(event.data);
    dashboard.stateEvents += 1;
    if (!state.present) { showPresence(false); return; }
    serverClock.t = state.t_ms / 1000;
    serverClock.at = now();
    showPresence(true, state.board);
    state.motors.forEach((m, i) => showMotor(i, m, serverClock.t));
  });
  events.addEventListener("board", (event) => {
    const board = JSON.parse(event.data);
    showPresence(board.present, board.board, board.reason);
  });
  events.addEventListener("action", (event) => {
    const action = JSON.parse(event.data);
    log(describeAction(action), Boolean(action.error));
  });
  events.onerror = () => {
    $("board-state").textContent = "server unreachable";
    document.body.classList.add("board-gone");
    $("controls").disabled = true;
    dashboard.present = false;
  };
}

// With several boards served, a choice of them in the header.
async function offerBoards() {
  let boards;
  try {
    boards = (await api("/api/boards")).boards.filter((b) => b.open);
  } catch (error) {
    return;
  }
  const choice = $("board-choice");
  if (boards.length < 2) return;
  for (const board of boards) {
    const option = document.createElement("option");
    option.value = board.serial;
    option.textContent = `board ${board.serial}`;
    choice.append(option);
  }
  choice.value = BOARD === null ? boards[0].serial : BOARD;
  choice.hidden = false;
  choice.addEventListener("change", () => { location.search = `?board=${encodeURIComponent(choice.value)}`; });
}

// The stage profile's axes on this board, before the cards are made: a card of an axis shows it
// in the axis's units. Without them every motor is shown in microsteps.
async function loadAxes() {
  try {
    const reply = await api("/api/axes");
    for (const axis of reply.axes) dashboard.axes[axis.motor] = axis;
    dashboard.profile = reply.profile;
  } catch (error) {
    // shown in the log by api(): the cards are in microsteps
  }
  for (let m = 0; m < MOTORS; ++m) if (!dashboard.axes[m]) dashboard.axes[m] = null;
}

async function start() {
  await loadAxes();
  buildCards();
  wireI2c();
  $("stop-all").addEventListener("click", () => stopMotors());
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape") { event.preventDefault(); stopMotors(); }
  });
  $("param-motor").addEventListener("change", showParams);
  $("eeprom-save").addEventListener("click", () => act("/api/eeprom/save").then(loadParams));
  $("eeprom-load").addEventListener("click", () => act("/api/eeprom/load").then(loadParams));
  $("eeprom-defaults").addEventListener("click", () => act("/api/eeprom/defaults").then(loadParams));
  showPresence(false);
  followVisibility();
  connect();
  offerBoards();
  requestAnimationFrame(redrawCharts);
}

start();
