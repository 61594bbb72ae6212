// What the web process's memory is made of, from /proc/<pid>/smaps: each mapping put in a group
// (a library family or a file, the process's break heap, memory shared with other processes, or
// anonymous regions told apart by their shape), with its proportional set and anonymous memory;
// and its threads by name, which count the media pipelines alive (each has threads of its own).
// For the page benchmarks (PROOF_BENCH_SMAPS=1, PLAYER_BENCH_SMAPS=1): where memory goes between
// their stages, and what one page holds that another does not.
import fs from "node:fs";
import path from "node:path";
import { webProcessPids } from "../support/processes.mjs";

const MiB = 1024;

// Library families worth telling apart: the order matters (first match wins).
const FAMILIES = [
  ["webkit", /^libwebkit2gtk/],
  ["script engine", /^libjavascriptcoregtk/],
  ["GL/Mesa/LLVM", /^(libGL|libEGL|libGLX|libGLdispatch|libgbm|libglapi|libLLVM|libgallium|libdrm|.*_dri\.so|libvulkan|libepoxy|libgstgl)/],
  ["ICU", /^libicu/],
  ["GStreamer plugins", /\/gstreamer-1\.0\//],
  ["GStreamer", /^libgst/],
  ["media codecs", /^(libav|libsw|libmpg123|libmp3lame|libopus|libvorbis|libFLAC|libogg|libspeex|libsndfile|libpulse|libasound|libdav1d|libvpx|libx26)/],
  ["GTK/GDK/cairo/pango", /^(libgtk|libgdk|libcairo|libpango|libharfbuzz|libfreetype|libfontconfig|libpixman|libatk|libatspi)/],
  ["GLib", /^(libglib|libgobject|libgio|libgmodule|libgthread)/],
  ["fonts", /\.(ttf|otf|ttc|pfb|woff2?)$|fontconfig.*cache/],
  ["locale", /^\/usr\/lib\/locale\//],
  ["glibc/stdc++", /^(libc\.so|libm\.so|libstdc\+\+|libgcc_s|ld-linux|libpthread|libdl)/],
];

/** The group of a mapping from its name (path or [bracketed] kind) and the regions around it. */
function fileGroup(name) {
  if (name.startsWith("/memfd:") || name.startsWith("/dev/shm/") || name.includes("(deleted)")) {
    return `shared memory: ${name.replace(/ \(deleted\)$/, "").replace(/^\/memfd:/, "").replace(/[-_.]?\d+$/, "")}`;
  }
  const base = path.basename(name);
  for (const [family, re] of FAMILIES) if (re.test(base) || re.test(name)) return family;
  return base.replace(/\.so[.\d]*$/, ".so");
}

/** Anonymous regions by shape: the script engine's code (executable), reservations of a gigabyte
 *  or more (the engine's cages and heap reservations), the system allocator's 64 MiB arenas (their
 *  used part and its reserve next to it), thread stacks (8 MiB after a guard page), then by who
 *  mapped them and size. WebKit's own allocator (which holds the script heap, the page's objects
 *  and, by default, the media buffers) maps its memory without reserving swap for it ("nr" among
 *  the flags), as the system allocator does only for its arenas. */
function anonymousGroup(m, prev, next) {
  const kb = m.sizeKb;
  if (m.name.startsWith("[anon:")) return `named ${m.name}`;
  if (m.perms.includes("x")) return "script engine code (JIT)";
  if (kb >= 1024 * MiB) return "reservations ≥ 1 GiB (script engine cages)";
  const pair = m.perms.startsWith("rw") && next && next.name === "" && next.perms.startsWith("---") && next.start === m.end;
  if (pair && kb + next.sizeKb === 64 * MiB && m.start % (64 * 1024 * 1024) === 0) return "system allocator arenas (64 MiB)";
  if (m.perms.startsWith("---") && prev && prev.name === "" && prev.end === m.start && prev.sizeKb + kb === 64 * MiB) return "system allocator arenas (64 MiB)";
  if (m.perms.startsWith("rw") && prev && prev.perms.startsWith("---") && prev.sizeKb === 4 && prev.end === m.start && kb >= 8 * MiB - 4 && kb <= 8 * MiB)
    return "thread stacks (8 MiB)";
  const who = /\bnr\b/.test(m.flags) ? "WebKit's allocator" : "other anonymous";
  if (kb < 1 * MiB) return `${who} < 1 MiB`;
  if (kb < 16 * MiB) return `${who} 1–16 MiB`;
  if (kb < 64 * MiB) return `${who} 16–64 MiB`;
  return `${who} 64 MiB–1 GiB`;
}

/** The mappings of `pid` with their sizes in kB. */
function mappings(pid) {
  const list = [];
  let cur = null;
  for (const line of fs.readFileSync(`/proc/${pid}/smaps`, "utf8").split("\n")) {
    const head = /^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \d+\s*(.*)$/.exec(line);
    if (head) {
      cur = { start: parseInt(head[1], 16), end: parseInt(head[2], 16), perms: head[3], name: head[4].trim(), sizeKb: 0, rss: 0, pss: 0, anon: 0, flags: "" };
      list.push(cur);
      continue;
    }
    if (line.startsWith("VmFlags:") && cur) cur.flags = line.slice(8).trim();
    const field = /^(Size|Rss|Pss|Anonymous):\s+(\d+) kB/.exec(line);
    if (field && cur) cur[{ Size: "sizeKb", Rss: "rss", Pss: "pss", Anonymous: "anon" }[field[1]]] = Number(field[2]);
  }
  return list;
}

/** Threads of `pid` by name, digits folded ("queue2-0:src" and "queue2-1:src" count as one name). */
function threadNames(pid) {
  const counts = {};
  for (const tid of fs.readdirSync(`/proc/${pid}/task`)) {
    try {
      const name = fs.readFileSync(`/proc/${pid}/task/${tid}/comm`, "utf8").trim().replace(/\d+/g, "#");
      counts[name] = (counts[name] ?? 0) + 1;
    } catch {
      // ended meanwhile
    }
  }
  return counts;
}

/** The breakdown of the web processes' memory: groups with their proportional set, resident set
 *  and anonymous memory in MB (largest first), the totals, the threads by name, and the GStreamer
 *  plugins mapped. */
export function smapsBreakdown(pids = webProcessPids()) {
  const groups = new Map();
  const plugins = new Set();
  const threads = {};
  const total = { pss: 0, rss: 0, anon: 0 };
  for (const pid of pids) {
    let list;
    try {
      list = mappings(pid);
      for (const [name, n] of Object.entries(threadNames(pid))) threads[name] = (threads[name] ?? 0) + n;
    } catch {
      continue; // ended meanwhile
    }
    list.forEach((m, i) => {
      if (m.rss === 0 && m.anon === 0) return;
      let group;
      if (m.name === "") group = anonymousGroup(m, list[i - 1], list[i + 1]);
      else if (m.name.startsWith("[")) group = m.name.startsWith("[anon:") ? anonymousGroup(m) : m.name;
      else group = fileGroup(m.name);
      if (m.name.includes("/gstreamer-1.0/")) plugins.add(path.basename(m.name).replace(/^libgst|\.so$/g, ""));
      const g = groups.get(group) ?? { pss: 0, rss: 0, anon: 0, regions: 0 };
      g.pss += m.pss;
      g.rss += m.rss;
      g.anon += m.anon;
      g.regions += 1;
      groups.set(group, g);
      total.pss += m.pss;
      total.rss += m.rss;
      total.anon += m.anon;
    });
  }
  const mb = (kb) => +(kb / 1024).toFixed(1);
  return {
    totalMb: { pss: mb(total.pss), rss: mb(total.rss), anonymous: mb(total.anon) },
    groups: [...groups]
      .sort((a, b) => b[1].pss - a[1].pss)
      .map(([name, g]) => ({ name, pssMb: mb(g.pss), rssMb: mb(g.rss), anonymousMb: mb(g.anon), regions: g.regions })),
    threads: Object.fromEntries(Object.entries(threads).sort((a, b) => b[1] - a[1])),
    gstreamerPlugins: [...plugins].sort(),
  };
}

/** The breakdown as lines to print: the groups over `minMb` of proportional set, then the threads. */
export function formatBreakdown(label, b, minMb = 0.5) {
  const lines = [`-- ${label}: proportional set ${b.totalMb.pss} MB, resident ${b.totalMb.rss} MB, anonymous ${b.totalMb.anonymous} MB`];
  for (const g of b.groups) {
    if (g.pssMb < minMb && g.anonymousMb < minMb) continue;
    lines.push(`   ${g.name.padEnd(48)} pss ${String(g.pssMb).padStart(7)}  rss ${String(g.rssMb).padStart(7)}  anon ${String(g.anonymousMb).padStart(7)}  (${g.regions})`);
  }
  lines.push(`   threads: ${Object.entries(b.threads).map(([n, c]) => `${n}×${c}`).join(", ")}`);
  lines.push(`   GStreamer plugins mapped (${b.gstreamerPlugins.length}): ${b.gstreamerPlugins.join(" ")}`);
  return lines.join("\n");
}

/** Samples `read()` (a figure in MB, or null) every `everyMs` until the returned stop is called,
 *  which gives the samples' mean and largest value: a stage's single reading falls anywhere on
 *  the saw-tooth the script engine's collections draw, the mean and top of a span do not. */
export function sampleWhile(read, everyMs = 500) {
  const values = [];
  const take = () => {
    const v = read();
    if (v !== null) values.push(v);
  };
  take();
  const timer = setInterval(take, everyMs);
  return () => {
    clearInterval(timer);
    take();
    const mean = values.reduce((a, b) => a + b, 0) / Math.max(1, values.length);
    return { meanMb: +mean.toFixed(1), maxMb: values.length ? Math.max(...values) : null, samples: values.length };
  };
}
