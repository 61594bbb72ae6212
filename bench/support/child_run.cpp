/*
 * Forks and execs one program, then reaps it with wait4, whose usage figures cover that child
 * rather than every child run so far.
 */
#include "child_run.hpp"

#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace qeb::bench {

ChildRun run_child(const std::vector<std::string>& argv, bool quiet) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (quiet && !freopen("/dev/null", "w", stdout)) _exit(126);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp fails; _exit skips the exit handlers and static destructors
        // inherited from the parent.
        _exit(127);
    }
    ChildRun r;
    // No child exists: exit_code stays -1 and the figures zero.
    if (pid < 0) return r;
    int status = 0;
    rusage usage{};
    // Retried after a signal, since stopping early would leave status 0, which decodes as exit
    // code 0.
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    r.peak_kib = usage.ru_maxrss;
    r.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return r;
}

}  // namespace qeb::bench
