// Expected answers of the poll-URL normalisation, computed with Node's own URL (the WHATWG URL
// Standard) following the same steps as the native code. Regenerate after changing the cases:
//
//   node tests/sync/poll_url_oracle.mjs > tests/sync/fixtures/poll_url_cases.json

const cases = [
  // [base, poll URL as the service sent it, code]
  ["https://kavri.example", "http://localhost:3000/api/auth/desktop/poll?code=AB12", "AB12"],
  ["http://dev.example:8080", "http://127.0.0.1:3000/api/auth/desktop/poll?code=AB12", "AB12"],
  ["https://kavri.example", "http://LOCALHOST:3000/p?code=1", "1"],
  ["https://kavri.example", "http://[::1]:3000/p?code=1", "1"],
  ["https://kavri.example", "http://0.0.0.0/p", "1"],
  ["https://kavri.example", "http://127.1:3000/p?code=1", "1"],
  ["https://kavri.example", "http://0x7f.0.0.1/p", "1"],
  ["https://kavri.example", "http://[0:0:0:0:0:0:0:1]:3000/p#frag", "1"],
  ["https://kavri.example", "HTTPS://Other.Example:443/Poll?code=1", "1"],
  ["https://kavri.example", "https://api.kavri.example/api/auth/desktop/poll?code=Z9", "Z9"],
  ["https://kavri.example", "http://127.0.0.2:3000/p", "1"],
  ["https://kavri.example", "https://kavri.example/a/./b/../c?x=1 2#f g", "1"],
  ["https://kavri.example", "http://user:pw@localhost:3000/p", "1"],
  ["https://kavri.example:8443", "http://localhost:3000/p?code=1", "1"],
  ["https://kavri.example:443", "http://localhost/p", "1"],
  ["http://localhost:3000", "http://localhost:3000/api/auth/desktop/poll?code=1", "1"],
  ["http://127.0.0.1:3000", "https://localhost/p?code=1", "1"],
  ["https://[2001:db8::1]:9000", "http://localhost:3000/p", "1"],
  ["https://kavri.example/base", "/api/auth/desktop/poll?code=1", "1"],
  ["https://kavri.example:8443/base/", "/p/../q?code=1#x", "1"],
  ["https://kavri.example", "//other.example/p?code=1", "1"],
  ["https://kavri.example/base", "api/poll", "X Y&Z"],
  ["https://kavri.example", "", "c"],
  ["https://kavri.example", "poll", "c"],
  ["not a url", "http://localhost:3000/p", "c"],
  ["not a url", "", "c"],
  ["mailto:x", "http://localhost:3000/p", "c"],
  ["https://kavri.example", "ws://localhost:3000/socket", "1"],
  ["https://kavri.example", "file:///etc/passwd", "1"],
  ["https://kavri.example", "foo:bar", "1"],
  ["https://kavri.example", "foo://localhost:9/p", "1"],
  ["foo://host:7", "foo://localhost:9/p", "1"],
  ["https://kavri.example", "http://localhost:99999/p", "c"],
  ["https://kavri.example", "http://exa mple.com/p", "c"],
  ["https://kavri.example", "  http://localhost:3000/p?code=1  ", "1"],
  ["https://kavri.example", "http://h\\a\\b?q='x'", "1"],
  ["https://kavri.example", "http://256.0.0.1/p", "1"],
  ["https://kavri.example", "http://Kavri.Example.:80/%7Euser/é?é#é", "1"],
];

const defaults = { "http:": "80", "ws:": "80", "https:": "443", "wss:": "443", "ftp:": "21" };

function tryParse(s, base) {
  try {
    return base === undefined ? new URL(s) : new URL(s, base);
  } catch {
    return null;
  }
}

function normalize(base, poll, code) {
  const fallback = `${base}/api/auth/desktop/poll?code=${code}`;
  const b = tryParse(base);
  if (!b) return fallback;
  const u = tryParse(poll);
  if (u) {
    let host = u.hostname.toLowerCase();
    if (host.startsWith("[") && host.endsWith("]")) host = host.slice(1, -1);
    const local = host === "" || host === "localhost" || host === "127.0.0.1" || host === "0.0.0.0" || host === "::1";
    if (!local) return u.href;
    u.protocol = b.protocol;
    if (b.hostname === "") return fallback;
    u.hostname = b.hostname;
    u.port = b.port !== "" ? b.port : (defaults[b.protocol] ?? "");
    return u.href;
  }
  if (poll !== "" && poll.startsWith("/")) {
    const j = tryParse(poll, b);
    if (j) return j.href;
  }
  return fallback;
}

const rows = cases.map(([base, pollUrl, code]) => ({ base, pollUrl, code, expected: normalize(base, pollUrl, code) }));
process.stdout.write(JSON.stringify(rows, null, 2) + "\n");
