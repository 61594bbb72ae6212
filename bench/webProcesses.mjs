// The web view's processes as the benchmarks that drive the real program measure them.
import fs from "node:fs";

/** Resident memory of the web processes started under this benchmark, in MB. */
export function webProcessRssMb() {
  const parent = new Map();
  const name = new Map();
  for (const pid of fs.readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
      const close = stat.lastIndexOf(")");
      name.set(pid, stat.slice(stat.indexOf("(") + 1, close));
      parent.set(pid, stat.slice(close + 2).split(" ")[1]);
    } catch {
      // gone meanwhile
    }
  }
  const ours = (pid) => {
    for (let p = pid, i = 0; p && p !== "0" && i < 64; p = parent.get(p), i++) if (p === String(process.pid)) return true;
    return false;
  };
  let kb = 0;
  for (const [pid, comm] of name) {
    if (!comm.startsWith("WebKitWebProces") || !ours(pid)) continue;
    const m = /VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"));
    if (m) kb += Number(m[1]);
  }
  return kb / 1024;
}
