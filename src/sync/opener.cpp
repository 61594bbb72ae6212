/*
 * Starts one desktop launcher after another until one runs, then lets that process's exit decide
 * the outcome. The address is checked before anything is spawned, and only a failed start moves on
 * to the next candidate: a launcher that ran and failed ends the attempt. Waiting is done by
 * polling, so the caller is held for roughly kLauncherWait at most per call.
 */
#include "sync/opener.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "core/error.hpp"
#include "core/os_error.hpp"
#include "core/paths.hpp"

extern char** environ;

namespace qeb::sync {
namespace {

[[noreturn]] void fail(const std::string& why) { throw Error("Could not open browser: " + why); }

bool is_web_address(std::string_view url) {
    // Control characters are refused anywhere in the address, not just at its start.
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7f) return false;
    const std::string lower = ascii_lower(url.substr(0, 8));
    return lower.starts_with("http://") || lower.starts_with("https://");
}

// Starts argv with stdin from /dev/null; returns the pid, or the errno of the failed start.
pid_t spawn(const std::vector<std::string>& args, int& err) {
    std::vector<char*> argv;
    // The pointers lead into args, which has to stay alive and unchanged until the spawn call
    // returns.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    // The error number is the return value here; errno is not the place to look.
    err = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return err == 0 ? pid : -1;
}

}  // namespace

void open_in_browser(std::string_view url) {
    if (!is_web_address(url)) fail("only http:// and https:// addresses are opened");
    const std::string u(url);
    const std::vector<std::vector<std::string>> launchers = {
        {"xdg-open", u}, {"gio", "open", u}, {"gnome-open", u}, {"kde-open", u}};
    int first_err = 0;
    for (const auto& argv : launchers) {
        int err = 0;
        const pid_t pid = spawn(argv, err);
        if (pid < 0) {
            // The final message names xdg-open, the first candidate, so later errors must not
            // replace its error.
            if (first_err == 0) first_err = err;
            continue;
        }
        const auto deadline = std::chrono::steady_clock::now() + kLauncherWait;
        while (true) {
            int status = 0;
            // WNOHANG gives 0 while the launcher still runs, which falls through to the deadline
            // check below.
            const pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
                if (WIFEXITED(status)) fail(argv[0] + " exited with status " + std::to_string(WEXITSTATUS(status)));
                fail(argv[0] + " was ended by signal " + std::to_string(WTERMSIG(status)));
            }
            if (r < 0 && errno != EINTR) return;  // not our child to judge any more
            if (std::chrono::steady_clock::now() >= deadline) {
                // Still showing the page in the foreground: count it as shown, reap it later.
                std::thread([pid] {
                    int st;
                    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
                    }
                }).detach();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    fail("no launcher could be started (xdg-open: " + os_error_text(first_err) + ")");
}

}  // namespace qeb::sync
