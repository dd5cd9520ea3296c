// The DRO page: shows what the server pushes, sends what the user does, reconnects by itself.
"use strict";
(function () {
  const texts = window.DRO_TEXTS;
  let lang = chooseLanguage();
  let socket = null;
  let retryMs = 250;
  let state = null; // the last "state" message
  let readout = null; // the last "readout" message
  let mayChange = false;
  let selected = null; // the axis chosen by letter or click
  let entryAxis = null; // the axis the entry line sets
  let toastTimer = null;
  let config = null; // the last "config" message: the file's cards and axes
  const seen = []; // when digits changed: {axis, text, at_ms, ns}, for measurements

  window.droSeen = seen;

  function chooseLanguage() {
    const stored = localStorage.getItem("sarnel-dro-lang");
    if (stored === "en" || stored === "zh") return stored;
    const wanted = navigator.languages && navigator.languages.length ? navigator.languages : [navigator.language || "en"];
    for (const l of wanted) {
      const low = String(l).toLowerCase();
      if (low.startsWith("zh")) return "zh";
      if (low.startsWith("en")) return "en";
    }
    return "en";
  }

  function t(key, fields) {
    let s = (texts[lang] && texts[lang][key]) || texts.en[key] || key;
    if (fields) for (const k of Object.keys(fields)) s = s.split("{" + k + "}").join(String(fields[k]));
    return s;
  }

  function $(sel, root) { return (root || document).querySelector(sel); }
  function $$(sel, root) { return Array.from((root || document).querySelectorAll(sel)); }

  function el(tag, attrs, children) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) {
      if (k === "text") e.textContent = v;
      else e.setAttribute(k, v);
    }
    for (const c of children || []) e.append(c);
    return e;
  }

  // ---- texts

  function applyTexts() {
    document.documentElement.lang = lang === "zh" ? "zh-CN" : "en";
    document.title = t("title");
    for (const e of $$("[data-text]")) e.textContent = t(e.getAttribute("data-text"));
    for (const e of $$("[data-placeholder]")) e.placeholder = t(e.getAttribute("data-placeholder"));
    $("#entry-value").placeholder = t("enterValue");
    renderAll();
  }

  // ---- the link

  function connect() {
    const url = (location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/ws";
    socket = new WebSocket(url);
    socket.onopen = function () {
      retryMs = 250;
      document.body.classList.remove("link-lost", "connecting");
      const token = new URLSearchParams(location.search).get("token") || localStorage.getItem("sarnel-dro-token");
      if (token) send({ op: "auth", token: token });
      renderLink();
    };
    socket.onmessage = function (ev) {
      let m;
      try { m = JSON.parse(ev.data); } catch (e) { return; }
      if (m.t === "hello") { mayChange = m.may_change; renderLink(); }
      else if (m.t === "state") { state = m; renderAll(); }
      else if (m.t === "readout") { readout = m; renderReadout(); }
      else if (m.t === "error") showToast(m.text);
      else if (m.t === "config") { config = m; renderConfig(); if (m.saved) showToast(t("savedRestart", { path: m.path })); }
    };
    socket.onclose = function () {
      socket = null;
      document.body.classList.add("link-lost");
      renderLink();
      renderReadout();
      setTimeout(connect, retryMs);
      retryMs = Math.min(retryMs * 2, 4000);
    };
  }

  function send(request) {
    if (!socket || socket.readyState !== WebSocket.OPEN) {
      showToast(t("linkLost"));
      return;
    }
    socket.send(JSON.stringify(request));
  }

  function showToast(text) {
    const toast = $("#toast");
    toast.textContent = text;
    toast.hidden = false;
    clearTimeout(toastTimer);
    toastTimer = setTimeout(function () { toast.hidden = true; }, 5000);
  }

  // ---- rendering

  function linkUp() { return socket && socket.readyState === WebSocket.OPEN; }

  function renderLink() {
    const link = $("#link");
    if (linkUp()) link.textContent = "";
    else link.textContent = document.body.classList.contains("connecting") ? t("connecting") : t("linkLost");
    $("#readonly").hidden = !linkUp() || mayChange;
    document.body.classList.toggle("read-only", linkUp() && !mayChange);
  }

  function unitOf(axis) {
    if (axis.rotary) return t("deg");
    return (axis.diameter ? t("dia") + " " : "") + (state.settings.units === "mm" ? "mm" : "in");
  }

  function renderAll() {
    if (!state) return;
    $("[data-action=absinc]").textContent = state.settings.mode === "abs" ? t("abs") : t("inc");
    $("[data-action=absinc]").setAttribute("data-mode", state.settings.mode);
    $("[data-action=units]").textContent = state.settings.units === "mm" ? t("mm") : t("inch");
    $("[data-action=units]").setAttribute("data-units", state.settings.units);
    renderRows();
    renderPoints();
    renderProbe();
    renderSettings();
    renderConfig();
    renderReadout();
  }

  function renderRows() {
    const box = $("#axes");
    const names = state.axes.map(function (a) { return a.name; }).join(",");
    if (box.getAttribute("data-names") !== names) {
      box.textContent = "";
      box.setAttribute("data-names", names);
      document.documentElement.style.setProperty("--rows", String(Math.max(state.axes.length, 1)));
      for (const a of state.axes) {
        const row = el("div", { class: "axis", "data-axis-row": a.name }, [
          el("div", { class: "name" }, [a.name, el("small", { class: "tag" })]),
          el("div", { class: "value-box" }, [
            el("span", { class: "value", "data-axis": a.name }),
            el("span", { class: "unit" }),
          ]),
          el("div", { class: "buttons" }, [
            el("button", { type: "button", "data-action": "zero", "data-for": a.name }),
            el("button", { type: "button", "data-action": "half", "data-for": a.name }),
            el("button", { type: "button", "data-action": "set", "data-for": a.name }),
          ]),
        ]);
        row.addEventListener("click", function (ev) {
          if (!ev.target.closest("button")) select(a.name);
        });
        box.append(row);
      }
    }
    for (const a of state.axes) {
      const row = $('[data-axis-row="' + a.name + '"]');
      $(".unit", row).textContent = unitOf(a);
      $(".tag", row).textContent = a.rotary ? "" : a.diameter ? t("dia") : "";
      $('[data-action="zero"]', row).textContent = t("zero");
      $('[data-action="half"]', row).textContent = t("half");
      $('[data-action="set"]', row).textContent = t("set");
      row.classList.toggle("selected", selected === a.name);
    }
  }

  function renderReadout() {
    if (!state) return;
    const byName = {};
    if (readout) for (const a of readout.axes) byName[a.name] = a;
    const now = Date.now();
    for (const a of state.axes) {
      const row = $('[data-axis-row="' + a.name + '"]');
      if (!row) continue;
      const value = $('[data-axis="' + a.name + '"]', row);
      const r = byName[a.name];
      let text;
      if (!linkUp()) {
        row.setAttribute("data-state", "link-lost");
        text = value.textContent;
      } else if (!r || !r.live) {
        row.setAttribute("data-state", "no-signal");
        text = t("noSignal");
      } else {
        row.removeAttribute("data-state");
        text = r.text;
      }
      if (value.textContent !== text) {
        value.textContent = text;
        if (r && r.live && linkUp()) {
          seen.push({ axis: a.name, text: text, at_ms: now, ns: readout.ns });
          if (seen.length > 20000) seen.splice(0, 10000);
        }
      }
    }
    renderTarget();
    renderPlan();
  }

  function renderTarget() {
    const target = $("#target");
    if (!state || state.selected === null) { target.textContent = ""; return; }
    const ws = state.workspaces[state.active];
    const p = ws && ws.points[state.selected];
    target.textContent = p ? t("distanceToGo") + p.name : "";
  }

  function fillSelect(select, options, chosen) {
    select.textContent = "";
    options.forEach(function (o, i) {
      const opt = el("option", { value: String(i), text: o });
      if (i === chosen) opt.selected = true;
      select.append(opt);
    });
  }

  function renderPoints() {
    fillSelect($("#workspace"), state.workspaces.map(function (w) { return w.name; }), state.active);
    const ws = state.workspaces[state.active];
    const names = [t("noTarget")].concat(ws.points.map(function (p) { return p.name; }));
    fillSelect($("#point"), names, state.selected === null ? 0 : state.selected + 1);
    const plane = state.plane || ["", ""];
    for (const e of $$(".pa")) e.textContent = plane[0];
    for (const e of $$(".pb")) e.textContent = plane[1];
  }

  function renderPlan() {
    const svg = $("#plan");
    if (!state || !state.plane || $("#panel-points").hidden) return;
    const [pa, pb] = state.plane;
    const ws = state.workspaces[state.active];
    const pts = ws.points.filter(function (p) { return pa in p.at && pb in p.at; });
    const tool = readout && readout.pos && pa in readout.pos && pb in readout.pos ? readout.pos : null;
    let span = 10;
    for (const p of pts) span = Math.max(span, Math.abs(p.at[pa]), Math.abs(p.at[pb]));
    if (tool) span = Math.max(span, Math.abs(tool[pa]), Math.abs(tool[pb]));
    span *= 1.15;
    svg.setAttribute("viewBox", [-span, -span, 2 * span, 2 * span].join(" "));
    const ns = "http://www.w3.org/2000/svg";
    svg.textContent = "";
    const line = function (x1, y1, x2, y2, c) {
      const l = document.createElementNS(ns, "line");
      for (const [k, v] of Object.entries({ x1: x1, y1: y1, x2: x2, y2: y2, stroke: c, "stroke-width": span / 150 }))
        l.setAttribute(k, v);
      svg.append(l);
    };
    line(-span, 0, span, 0, "#2a333d");
    line(0, -span, 0, span, "#2a333d");
    ws.points.forEach(function (p, i) {
      if (!(pa in p.at && pb in p.at)) return;
      const c = document.createElementNS(ns, "circle");
      const next = i === state.selected;
      c.setAttribute("cx", p.at[pa]);
      c.setAttribute("cy", -p.at[pb]);
      c.setAttribute("r", span / (next ? 25 : 40));
      c.setAttribute("fill", next ? "#ffd23d" : "#8a96a3");
      c.setAttribute("data-point", String(i));
      svg.append(c);
    });
    if (tool) {
      const x = tool[pa], y = -tool[pb], s = span / 12;
      line(x - s, y, x + s, y, "#3dff8b");
      line(x, y - s, x, y + s, "#3dff8b");
    }
  }

  function renderProbe() {
    $("#probe-diameter").value = formatLength(state.settings.probe_diameter);
    const box = $("#probe-axes");
    box.textContent = "";
    for (const a of state.axes) {
      if (a.rotary) continue;
      box.append(
        el("span", { class: "label", text: a.name }),
        el("button", { type: "button", "data-action": "probe-edge", "data-for": a.name, "data-side": "1", text: t("edgePlus") }),
        el("button", { type: "button", "data-action": "probe-edge", "data-for": a.name, "data-side": "-1", text: t("edgeMinus") }),
        el("button", { type: "button", "data-action": "probe-centre", "data-for": a.name, text: t("centre") })
      );
    }
    const task = state.probe.task, res = state.probe.result;
    const status = $("#probe-status");
    if (task.kind !== "none") {
      const need = task.kind === "edge" ? 1 : task.kind === "centre" ? 2 : 3;
      status.textContent = t("waiting", { have: task.have + 1, need: need });
    } else if (res.kind !== "none") {
      const fields = { axes: res.axes.join(", "), events: res.events.map(function (e) { return "#" + e; }).join(", "), size: formatLength(res.size), error: res.error };
      status.textContent = res.error ? t("resultFailed", fields)
        : t(res.kind === "edge" ? "resultEdge" : res.kind === "centre" ? "resultCentre" : "resultCircle", fields);
    } else {
      status.textContent = "";
    }
    status.setAttribute("data-probe", task.kind !== "none" ? "waiting" : res.kind);
  }

  function formatLength(mm) {
    const inch = state.settings.units === "inch";
    return (inch ? mm / 25.4 : mm).toFixed(inch ? state.settings.inch_decimals : state.settings.mm_decimals);
  }

  function renderConfig() {
    if (!config) return;
    const f = $("#config");
    if (document.activeElement && f.contains(document.activeElement)) return; // being edited
    f.elements.cards.value = config.cards.join("\n");
    f.elements.axes.value = config.axes;
    $("#config-path").textContent = config.path ? t("configFile", { path: config.path }) : "";
  }

  function renderSettings() {
    const mmSel = $("#mm-decimals"), inSel = $("#inch-decimals");
    fillSelect(mmSel, ["0", "1", "2", "3", "4"], state.settings.mm_decimals);
    fillSelect(inSel, ["0", "1", "2", "3", "4", "5"], state.settings.inch_decimals);
    const box = $("#settings-axes");
    box.textContent = "";
    for (const a of state.axes) {
      const row = el("div", { class: "axis-settings", "data-settings-for": a.name }, [el("span", { class: "label", text: a.name })]);
      if (!a.rotary) {
        const dia = el("input", { type: "checkbox", "data-action": "diameter", "data-for": a.name });
        dia.checked = a.diameter;
        row.append(el("label", {}, [dia, " " + t("diameterMode")]));
      }
      row.append(
        el("span", { text: t("compensation") + " × " + a.compensation.toFixed(6) }),
        el("input", { "data-field": "shown", inputmode: "decimal", placeholder: t("shownLength") }),
        el("input", { "data-field": "actual", inputmode: "decimal", placeholder: t("trueLength") }),
        el("button", { type: "button", "data-action": "compensate", "data-for": a.name, text: t("correct") }),
        el("button", { type: "button", "data-action": "reset-compensation", "data-for": a.name, text: t("resetComp") })
      );
      box.append(row);
    }
  }

  // ---- actions

  function select(name) {
    selected = name;
    if (state) renderRows();
  }

  function openEntry(axis, first) {
    entryAxis = axis;
    select(axis);
    $("#entry").hidden = false;
    $("#entry-axis").textContent = axis + " =";
    const input = $("#entry-value");
    input.value = first || "";
    input.focus();
  }

  function closeEntry() {
    entryAxis = null;
    $("#entry").hidden = true;
    $("#entry-value").value = "";
    $("#entry-value").blur();
  }

  function applyEntry() {
    const value = $("#entry-value").value.trim();
    if (entryAxis && value) send({ op: "set", axis: entryAxis, value: value });
    closeEntry();
  }

  function num(form, name) { return Number(String(form.elements[name].value).replace(",", ".")); }

  document.addEventListener("click", function (ev) {
    const b = ev.target.closest("[data-action],[data-tab]");
    if (!b) return;
    const tab = b.getAttribute("data-tab");
    if (tab) {
      for (const p of $$(".panel")) p.hidden = p.id !== "panel-" + tab || !p.hidden;
      for (const x of $$("[data-tab]")) x.setAttribute("aria-selected", String(x === b && !$("#panel-" + tab).hidden));
      renderPlan();
      return;
    }
    const action = b.getAttribute("data-action");
    const axis = b.getAttribute("data-for");
    switch (action) {
      case "zero": select(axis); send({ op: "zero", axis: axis }); break;
      case "half": select(axis); send({ op: "half", axis: axis }); break;
      case "set": openEntry(axis); break;
      case "units": send({ op: "units" }); break;
      case "absinc": send({ op: "absinc" }); break;
      case "lang":
        lang = lang === "en" ? "zh" : "en";
        localStorage.setItem("sarnel-dro-lang", lang);
        applyTexts();
        break;
      case "token": {
        const token = $("#token").value.trim();
        if (token) { localStorage.setItem("sarnel-dro-token", token); send({ op: "auth", token: token }); }
        break;
      }
      case "entry-apply": applyEntry(); break;
      case "entry-cancel": closeEntry(); break;
      case "workspace-add": send({ op: "workspace_add", name: String(state.workspaces.length + 1) }); break;
      case "workspace-remove": send({ op: "workspace_remove", index: state.active }); break;
      case "point-prev": send({ op: "point_step", step: -1 }); break;
      case "point-next": send({ op: "point_step", step: 1 }); break;
      case "point-add": send({ op: "point_add" }); break;
      case "point-remove": if (state.selected !== null) send({ op: "point_remove", index: state.selected }); break;
      case "probe-edge": send({ op: "probe", kind: "edge", axis: axis, side: Number(b.getAttribute("data-side")) }); break;
      case "probe-centre": send({ op: "probe", kind: "centre", axis: axis }); break;
      case "probe-circle": send({ op: "probe", kind: "circle" }); break;
      case "probe-cancel": send({ op: "probe_cancel" }); break;
      case "compensate": {
        const row = b.closest("[data-settings-for]");
        send({ op: "compensate", axis: axis, shown: Number($('[data-field="shown"]', row).value), actual: Number($('[data-field="actual"]', row).value) });
        break;
      }
      case "reset-compensation": send({ op: "reset_compensation", axis: axis }); break;
      default: break;
    }
  });

  document.addEventListener("change", function (ev) {
    const e = ev.target;
    if (e.id === "workspace") send({ op: "workspace_select", index: Number(e.value) });
    else if (e.id === "point") send({ op: "point_select", index: Number(e.value) === 0 ? null : Number(e.value) - 1 });
    else if (e.id === "mm-decimals") send({ op: "decimals", units: "mm", decimals: Number(e.value) });
    else if (e.id === "inch-decimals") send({ op: "decimals", units: "inch", decimals: Number(e.value) });
    else if (e.id === "probe-diameter") send({ op: "probe_diameter", value: Number(e.value.replace(",", ".")) });
    else if (e.getAttribute("data-action") === "diameter") send({ op: "diameter", axis: e.getAttribute("data-for"), on: e.checked });
  });

  document.addEventListener("submit", function (ev) {
    ev.preventDefault();
    const f = ev.target;
    if (f.id === "bolt") {
      const q = { op: "bolt_circle", a: num(f, "a"), b: num(f, "b"), holes: num(f, "holes"), start: num(f, "start"), arc: num(f, "arc") };
      q[f.elements.size_kind.value] = num(f, "size");
      send(q);
    } else if (f.id === "config") {
      const cards = f.elements.cards.value.split("\n").map(function (l) { return l.trim(); }).filter(Boolean);
      send({ op: "config", cards: cards, axes: f.elements.axes.value.trim() });
    } else if (f.id === "linear") {
      const q = { op: "linear", a: num(f, "a"), b: num(f, "b"), holes: num(f, "holes"), angle: num(f, "angle") };
      q[f.elements.size_kind.value] = num(f, "size");
      send(q);
    }
  });

  // Keys: an axis letter chooses, digits and arithmetic with Enter set it, Del zero, Ins half,
  // PgUp ABS/INC, PgDn mm/inch, Esc cancels.
  document.addEventListener("keydown", function (ev) {
    if (ev.ctrlKey || ev.altKey || ev.metaKey) return;
    const inEntry = ev.target === $("#entry-value");
    const inOther = !inEntry && ev.target.matches && ev.target.matches("input, select, textarea");
    if (inOther) return;
    const key = ev.key;
    if (inEntry) {
      if (key === "Enter") { ev.preventDefault(); applyEntry(); }
      else if (key === "Escape") { ev.preventDefault(); closeEntry(); }
      return;
    }
    if (!state) return;
    if (key === "Escape") { selected = null; renderRows(); return; }
    if (key === "PageUp") { ev.preventDefault(); send({ op: "absinc" }); return; }
    if (key === "PageDown") { ev.preventDefault(); send({ op: "units" }); return; }
    if (key.length === 1 && /[a-z]/i.test(key)) {
      const a = state.axes.find(function (x) { return x.name.toUpperCase() === key.toUpperCase(); });
      if (a) { ev.preventDefault(); select(a.name); }
      return;
    }
    if (!selected) return;
    if (key === "Delete") { ev.preventDefault(); send({ op: "zero", axis: selected }); return; }
    if (key === "Insert") { ev.preventDefault(); send({ op: "half", axis: selected }); return; }
    if (key.length === 1 && /[0-9.,+\-*/()]/.test(key)) {
      ev.preventDefault();
      openEntry(selected, key);
    }
  });

  document.addEventListener("DOMContentLoaded", function () {
    applyTexts();
    renderLink();
    connect();
  });
})();
