#pragma once
// The one way the program runs ffmpeg and ffprobe.
//
// Every run: the bare program name is resolved through the PATH of the process at the time of
// the run; arguments go to the program as a list (never through a shell); standard input is
// /dev/null (an inherited terminal would let a stray "q" end an encode early, or stop the child
// with SIGTTIN while we wait for ever); the run is awaited to its end with no time limit.
// Runs block the calling thread, so they belong on worker threads only, never the GTK thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qeb::audio {

enum class RunMode {
    // stdout and stderr are read to their end together and kept whole.
    Captured,
    // Nothing is read; stdout and stderr are the program's own (ffmpeg's messages go to our stderr).
    Status,
};

struct ToolRun {
    // errno-style reason the program could not be started; 0 once it started.
    int start_errno = 0;
    // Exit code when the program exited; empty when a signal ended it (or it never started).
    std::optional<int> exit_code;
    // The signal that ended the program, 0 otherwise.
    int term_signal = 0;
    // The run was ended by its ToolStop (the program was killed); not a failure of the program.
    bool stopped = false;
    std::string out;  // Captured mode only
    std::string err;  // Captured mode only

    bool started() const { return start_errno == 0; }
    bool succeeded() const { return started() && exit_code && *exit_code == 0; }
    // "Some(1)" for an exit code, "None" for an end by a signal: the form users see in
    // "ffmpeg exited with code: {}".
    std::string exit_code_text() const;
    // "{description} (os error {n})" of the start failure.
    std::string start_error_text() const;
};

// Lets another thread end a run early: stop() kills the program (SIGKILL) of a run given this
// object, or a run that starts after it. Thread-safe; one object per run.
class ToolStop {
public:
    ToolStop();
    ~ToolStop();
    ToolStop(const ToolStop&) = delete;
    ToolStop& operator=(const ToolStop&) = delete;
    void stop();
    bool stopped() const;
    void* cancellable() const { return cancellable_; }  // the GCancellable behind it

private:
    void* cancellable_;
};

// Runs `program` with `args` and waits for it. Never throws for a failing program: a start
// failure is reported through start_errno. With `stop`, the wait ends once it is stopped (the
// program is killed and reaped first; the result says `stopped`).
ToolRun run_tool(std::string_view program, const std::vector<std::string>& args, RunMode mode,
                 ToolStop* stop = nullptr);

// The argument that hands ffmpeg or ffprobe a user-named input: "file:{path}", so a name such as
// "http://host/x.mp3" is only ever a local file name and nothing is fetched. Throws qeb::Error
// "Not a regular file: {path}" when the path names a folder, FIFO, device or socket (a FIFO
// hangs the tool, /dev/zero never ends); a path that cannot be opened at all is left for the
// tool to report in its own words, as before. Call it before anything is created for the run.
std::string local_input(const std::string& path);

}  // namespace qeb::audio
