#pragma once
// Long-lived mode of the headless command runner (qeb-invoke --serve), for tests and benchmarks
// that drive the pipeline against the real commands. Not a feature of the program.

#include <cstdio>

namespace qeb::app {

struct ServeOptions {
    bool test_commands = false;
};

// Reads one JSON request per line from `in` ({"id":…,"command":"…","args":{…}}) and writes one
// line per reply to `out` ({"id":…,"ok":true,"value":…} or {"id":…,"ok":false,"error":"…"}) and
// one line per event ({"event":"…","payload":…}). Requests run as the window would run them:
// synchronous commands one after the other on this thread, asynchronous ones in parallel on the
// dispatcher's workers, so replies may come out of order. At end of input it waits for every
// running command and job, then returns 0.
int serve(std::FILE* in, std::FILE* out, ServeOptions options);

}  // namespace qeb::app
