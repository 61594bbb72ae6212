// The program's processes as /proc shows them, for the WebDriver benchmarks.
import fs from "node:fs";

/** Every process started by `pid`, its children's children included. */
export function descendants(pid) {
  const children = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      /* gone */
    }
  }
  const out = [];
  const walk = (p) => (children.get(p) ?? []).forEach((c) => (out.push(c), walk(c)));
  walk(pid);
  return out;
}

/** CPU time (user + system, in clock ticks) of each process, by pid. */
export function cpuTicks(pids) {
  const ticks = new Map();
  for (const pid of pids) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
      const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      ticks.set(pid, Number(f[11]) + Number(f[12])); // utime, stime
    } catch {
      /* gone */
    }
  }
  return ticks;
}

/** The web content processes started under this benchmark. */
export function webProcessPids() {
  return descendants(process.pid).filter((pid) => {
    try {
      return /^Name:\s+WebKitWebProces/m.test(fs.readFileSync(`/proc/${pid}/status`, "utf8"));
    } catch {
      return false;
    }
  });
}

/** Resident memory of the web view's processes started under this benchmark, in MB. */
export function webProcessRssMb() {
  return webProcessMemoryMb("Rss");
}

/** A field of /proc/<pid>/smaps_rollup ("Rss", "Pss", "Anonymous"…) summed over the web view's
 *  processes started under this benchmark, in MB. The proportional set shares each library page
 *  among the processes mapping it, so it reads lower when the machine runs more of them; the
 *  anonymous memory is the processes' own and does not move with the machine's load. */
export function webProcessMemoryMb(field) {
  let kb = 0;
  for (const pid of webProcessPids()) {
    try {
      const m = new RegExp(`^${field}:\\s+(\\d+)`, "m").exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"));
      if (m) kb += Number(m[1]);
    } catch {
      /* gone */
    }
  }
  return kb / 1024;
}
