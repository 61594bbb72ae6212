// What ran around each keystroke of the page, to tell what the slowest keys have in common
// (PROOF_BENCH_KEY_TRACE=1; off by default, as the wrapping below costs a little every frame).
// Installed in the page from outside, with no help from its code: animation-frame callbacks and
// timers are wrapped to time them, the bridge's calls and the audio element's loading events are
// noted, a mutation observer counts what changed in the transcript, and a frame loop keeps the
// frame times. Each key then gets a record of its frame: when the frame started after the key,
// how long the frame callbacks ahead of the key's own took (a playback tick and the renders its
// store changes run synchronously there), the timers that ran between the key and the frame,
// whether the word under the playhead moved to another block, and the bridge calls under way.

/** Starts tracing in the page; keys are then recorded in window.__proofKeys as before. */
export function installKeyTrace(browser) {
  return browser.execute(() => {
    const now = () => performance.now();
    const trace = { frames: [], callbacks: [], timers: [], invokes: [], audio: [], mutations: [], scrolls: [], keys: [] };
    window.__proofKeyTrace = trace;
    // Callbacks are known by their first characters (the bundle is minified; property names stay).
    const label = (fn) => String(fn).replace(/\s+/g, " ").slice(0, 90);
    const keep = (list, item) => {
      list.push(item);
      if (list.length > 4000) list.splice(0, 1000);
    };

    const raf = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (fn) =>
      raf((t) => {
        const start = now();
        try {
          fn(t);
        } finally {
          keep(trace.callbacks, { frame: t, start, ms: now() - start, label: label(fn) });
        }
      });
    const timeout = window.setTimeout.bind(window);
    window.setTimeout = (fn, ms, ...args) =>
      typeof fn !== "function"
        ? timeout(fn, ms, ...args)
        : timeout(() => {
            const start = now();
            try {
              fn(...args);
            } finally {
              const took = now() - start;
              if (took > 0.5) keep(trace.timers, { start, ms: took, label: label(fn) });
            }
          }, ms);

    const bridge = window.__QEB__;
    if (bridge) {
      const invoke = bridge.invoke.bind(bridge);
      bridge.invoke = (name, args) => {
        const item = { name, start: now(), ms: null };
        keep(trace.invokes, item);
        const done = () => (item.ms = now() - item.start);
        const p = invoke(name, args);
        p.then(done, done);
        return p;
      };
    }
    const audioEl = document.querySelector("audio");
    for (const type of ["loadstart", "loadedmetadata", "seeking", "seeked", "emptied"]) audioEl?.addEventListener(type, () => keep(trace.audio, { type, at: now() }));

    // Scrolls of the window or of any box: each repaints what it moves.
    document.addEventListener(
      "scroll",
      (e) => {
        const el = e.target === document ? null : e.target;
        keep(trace.scrolls, { at: now(), what: el ? `${el.tagName.toLowerCase()}${el.className ? `.${String(el.className).split(" ")[0]}` : ""}` : "window" });
      },
      true,
    );

    const body = document.querySelector(".proofreader-unified-transcript-body");
    if (body) {
      new MutationObserver((records) => {
        let nodes = 0;
        let attributes = 0;
        for (const r of records) {
          if (r.type === "childList") nodes += r.addedNodes.length + r.removedNodes.length;
          else if (r.type === "attributes") attributes++;
        }
        keep(trace.mutations, { at: now(), nodes, attributes });
      }).observe(body, { subtree: true, childList: true, attributes: true });
    }

    // Each frame's start and when its rendering update was over.
    // A timer set now runs once the tasks queued before it are done (the rendering update, when
    // set in a frame). Not a message channel: the engine's ports are slow enough to fall behind.
    const afterTasksAhead = (then) => timeout(then, 0);
    const frame = (t) => {
      const item = { t, doneAt: null };
      keep(trace.frames, item);
      afterTasksAhead(() => (item.doneAt = now()));
      if (window.__proofKeyTrace === trace) raf(frame);
    };
    raf(frame);

    const activeBlock = () => document.querySelector("[data-proofreader-active-word]")?.closest("[data-proofreader-block-index]")?.getAttribute("data-proofreader-block-index") ?? null;
    window.addEventListener(
      "keydown",
      () => {
        const key = { at: now(), handledMs: null, blockAtKey: activeBlock(), blockAtFrame: null, frame: null, callbackAt: null };
        trace.keys.push(key);
        // Handled: the key's events and the editor's update are over, and what was queued before.
        afterTasksAhead(() => (key.handledMs = now() - key.at));
        raf((t) => {
          key.frame = t;
          key.callbackAt = now();
          key.blockAtFrame = activeBlock();
        });
      },
      true,
    );
  });
}

/** The records of the `count` slowest keys since the last call, slowest first, and the typical key. */
export async function slowestKeys(browser, count = 5) {
  const trace = await browser.execute(() => {
    const t = window.__proofKeyTrace;
    if (!t) return null;
    const copy = JSON.parse(JSON.stringify(t));
    copy.timeOrigin = performance.timeOrigin;
    t.keys = [];
    return copy;
  });
  if (!trace) return null;
  const r1 = (x) => (x === null || x === undefined ? null : +x.toFixed(1));
  const records = trace.keys
    .filter((k) => k.callbackAt !== null)
    .map((k) => {
      const inFrame = trace.callbacks.filter((c) => c.frame === k.frame && c.start < k.callbackAt);
      const before = trace.frames.filter((f) => f.t < k.frame);
      const previousFrame = before.at(-1) ?? null;
      const frameBefore = before.at(-2) ?? null;
      const during = (at) => at >= k.at - 2 && at <= k.callbackAt;
      const mutations = trace.mutations.filter((m) => during(m.at));
      return {
        ms: r1(k.callbackAt - k.at),
        // Wall-clock times of the key and of its frame, to line up with the program's own records.
        wallAtMs: r1(trace.timeOrigin + k.at),
        wallFrameMs: r1(trace.timeOrigin + k.callbackAt),
        // After the key: its own handling (input event and the editor's update), the wait for the
        // frame, the frame callbacks run ahead of the key's own.
        handledMs: r1(k.handledMs),
        frameStartMs: r1(k.frame - k.at),
        // The frame before the key's: when it started before the key, how long after the one
        // before it, and how long its rendering update took.
        previousFrame:
          previousFrame === null
            ? null
            : {
                startedBeforeKeyMs: r1(k.at - previousFrame.t),
                gapMs: frameBefore === null ? null : r1(previousFrame.t - frameBefore.t),
                renderMs: previousFrame.doneAt === null ? null : r1(previousFrame.doneAt - previousFrame.t),
              },
        frameGapMs: previousFrame === null ? null : r1(k.frame - previousFrame.t),
        // From the frame's first callback to the key's: the callbacks with their microtasks.
        frameWorkAheadMs: inFrame.length ? r1(k.callbackAt - Math.min(...inFrame.map((c) => c.start))) : 0,
        callbacksAheadMs: r1(inFrame.reduce((n, c) => n + c.ms, 0)),
        callbacksAhead: inFrame.filter((c) => c.ms >= 0.5).map((c) => ({ ms: r1(c.ms), label: c.label })),
        timers: trace.timers.filter((x) => x.start >= k.at && x.start <= k.callbackAt).map((x) => ({ ms: r1(x.ms), label: x.label })),
        playheadBlock: k.blockAtKey === k.blockAtFrame ? k.blockAtKey : `${k.blockAtKey} -> ${k.blockAtFrame}`,
        domNodesChanged: mutations.reduce((n, m) => n + m.nodes, 0),
        domAttributesChanged: mutations.reduce((n, m) => n + m.attributes, 0),
        bridgeCalls: trace.invokes.filter((c) => c.start <= k.callbackAt && (c.ms === null || c.start + c.ms >= k.at - 16)).map((c) => c.name),
        audioEvents: trace.audio.filter((a) => during(a.at)).map((a) => a.type),
        // From 100 ms before the key (a click placing the caret comes 60 ms before it).
        scrolls: trace.scrolls.filter((x) => x.at >= k.at - 100 && x.at <= k.callbackAt).map((x) => x.what),
      };
    });
  const slow = [...records].sort((a, b) => b.ms - a.ms).slice(0, count);
  // The typical key, for comparison with the slow ones.
  const median = (f) => {
    const xs = records.map(f).filter((x) => typeof x === "number").sort((a, b) => a - b);
    return xs.length ? r1(xs[Math.floor(xs.length / 2)]) : null;
  };
  return {
    slowest: slow,
    typical: { ms: median((r) => r.ms), handledMs: median((r) => r.handledMs), frameGapMs: median((r) => r.frameGapMs), previousRenderMs: median((r) => r.previousFrame?.renderMs), frameStartMs: median((r) => r.frameStartMs), frameWorkAheadMs: median((r) => r.frameWorkAheadMs) },
    keysWithBlockChange: records.filter((r) => r.playheadBlock?.includes("->")).map((r) => r.ms),
    framesWhileTyping: frameSummary(trace.frames, trace.keys[0]?.at ?? Infinity, trace.keys.at(-1)?.callbackAt ?? -Infinity),
  };
}

/** The frames between two times: how many, how many came late, and their rendering updates. */
function frameSummary(frames, from, to) {
  const inside = frames.filter((f) => f.t >= from && f.t <= to);
  const gaps = inside.slice(1).map((f, i) => f.t - inside[i].t);
  const renders = inside.filter((f) => f.doneAt !== null).map((f) => f.doneAt - f.t).sort((a, b) => a - b);
  const at = (xs, p) => (xs.length ? +xs[Math.min(xs.length - 1, Math.ceil((p / 100) * xs.length) - 1)].toFixed(1) : null);
  return { frames: inside.length, gapsOver18Ms: gaps.filter((g) => g > 18).length, gapsOver33Ms: gaps.filter((g) => g > 33).length, renderP50Ms: at(renders, 50), renderP95Ms: at(renders, 95), renderMaxMs: at(renders, 100) };
}

/** The program's GTK-thread records (QEB_MAIN_LOOP_WATCH: busy stretches and late drawings of
 *  the page) in its output, by wall-clock time. */
export function uiThreadRecords(output) {
  const list = [];
  for (const line of output.split("\n")) {
    const busy = /\[qeb:mainloop\] busy ([\d.]+) ms from ([\d.]+) \((\d+) iterations, longest ([\d.]+) ms\): (.*)$/.exec(line);
    if (busy) list.push({ kind: "busy", atMs: Number(busy[2]), ms: Number(busy[1]), iterations: Number(busy[3]), longestMs: Number(busy[4]), ran: busy[5] });
    const drawn = /\[qeb:mainloop\] page drawn ([\d.]+) ms after the previous drawing, at ([\d.]+); its update waited ([\d.]+) ms, (\d+) px/.exec(line);
    if (drawn) list.push({ kind: "lateDraw", atMs: Number(drawn[2]), ms: Number(drawn[1]), updateWaitedMs: Number(drawn[3]), px: Number(drawn[4]) });
    const large = /\[qeb:mainloop\] page drawing over half the view at ([\d.]+): (\d+) px \((\d+)%\) in (\d+) rects within (\S+)/.exec(line);
    if (large) list.push({ kind: "largeDraw", atMs: Number(large[1]), ms: 0, px: Number(large[2]), percent: Number(large[3]), rects: Number(large[4]), within: large[5] });
    const summary = /\[qeb:mainloop\] drawings in [\d.]+ s to ([\d.]+): (.*)$/.exec(line);
    if (summary) list.push({ kind: "drawings", atMs: Number(summary[1]), text: summary[2] });
  }
  return list;
}

/** Adds to each slow key (of slowestKeys) the GTK-thread records from 50 ms before the key to
 *  its frame: a busy stretch overlapping that time, or a late drawing of the page within it. */
export function withUiThread(keyRecords, records) {
  if (!keyRecords) return keyRecords;
  const around = (k) =>
    records
      .filter((r) => r.kind !== "drawings")
      .filter((r) => (r.kind === "busy" ? r.atMs + r.ms >= k.wallAtMs - 50 && r.atMs <= k.wallFrameMs : r.atMs >= k.wallAtMs - 50 && r.atMs - r.ms <= k.wallFrameMs))
      .map((r) => ({ ...r, atMs: +(r.atMs - k.wallAtMs).toFixed(1) }));
  return { ...keyRecords, slowest: keyRecords.slowest.map((k) => ({ ...k, uiThread: around(k) })) };
}

/** How the GTK thread fared over the run: busy stretches (count, longest, what ran in the five
 *  longest) and late drawings of the page (count and the slowest). */
export function uiThreadSummary(records) {
  const busy = records.filter((r) => r.kind === "busy").sort((a, b) => b.ms - a.ms);
  const late = records.filter((r) => r.kind === "lateDraw").map((r) => r.ms).sort((a, b) => b - a);
  const large = records.filter((r) => r.kind === "largeDraw");
  return {
    busyStretches: busy.length,
    longestBusy: busy.slice(0, 5).map((r) => ({ ms: r.ms, iterations: r.iterations, ran: r.ran })),
    lateDrawings: late.length,
    lateDrawingsOver33Ms: late.filter((ms) => ms > 33).length,
    slowestDrawingGapsMs: late.slice(0, 10),
    // Drawings that covered over half the view: the page painted that much again.
    drawingsOverHalfTheView: large.length,
    drawings: records.filter((r) => r.kind === "drawings").map((r) => r.text),
  };
}
