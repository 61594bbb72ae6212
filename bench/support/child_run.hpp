#pragma once
// Running an outside program from a benchmark: its exit code, wall time, peak resident memory
// and CPU time, measured by the kernel for that child alone.

#include <string>
#include <vector>

namespace qeb::bench {

struct ChildRun {
    int exit_code = -1;      // 128 when it did not exit normally, 127 when it could not start
    double seconds = 0;      // wall time
    long peak_kib = 0;       // peak resident set of the child
    double cpu_seconds = 0;  // user + system time of the child
};

// Runs argv (looked up on PATH) and waits for it; `quiet` sends its standard output to /dev/null.
ChildRun run_child(const std::vector<std::string>& argv, bool quiet = false);

}  // namespace qeb::bench
