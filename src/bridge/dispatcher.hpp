#pragma once
// Runs commands from the table: routing, argument extraction in declared order, sync/async
// running, and exactly one reply per request.
//
//  - Nothing runs on the calling thread (the GTK thread in the program): dispatch() only routes
//    and returns. Arguments are parsed on the thread that runs the command, and the reply
//    callback is called there; the shell marshals it back to the GTK thread.
//  - Synchronous commands run on one serial worker thread, one at a time in arrival order, so a
//    slow one (a keyring that does not answer, a big list) delays later synchronous commands
//    but never the window.
//  - Asynchronous commands are handed to a worker pool at once (GLib GThreadPool without a
//    thread limit, so a dialog or a long poll blocking one worker never starves the others).
//  - Commands the table orders by an argument (CommandTable::set_ordered_by: the writes of one
//    transcript's row) run one at a time per value of that argument, in arrival order.
//  - close() stops taking commands and waits for the store's and the package writers' calls
//    already accepted while they make progress, so closing the window never cuts a save off;
//    only a save that has stalled is given up (CloseWait).
//
// Register every handler, reader and test command before constructing the dispatcher: the
// table is read without a lock from the worker threads.
//
// Reply callback: ok == true -> `text` is the JSON reply ("null" for nothing); ok == false ->
// `text` is the failure text, unchanged (not JSON-encoded).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <string_view>

#include "bridge/app_context.hpp"
#include "bridge/close_wait.hpp"
#include "bridge/command_table.hpp"

namespace qeb::bridge {

using ReplyFn = std::function<void(bool ok, std::string text)>;

// How long a save under way may show no progress before the end of the program gives it up.
inline constexpr std::chrono::seconds kSaveStallLimit{10};

// With the debug detail on, calls this long (or carrying a megabyte or more of arguments) log
// where their time went on the program's side.
inline constexpr std::chrono::milliseconds kSlowCallLogged{100};

struct Outcome {
    bool ok = false;
    std::string text;  // JSON reply, or the failure text
};

class WorkerPool;
class SerialWorker;
class OrderedLanes;

class Dispatcher {
public:
    // Both must outlive the dispatcher and every asynchronous call it started.
    Dispatcher(const CommandTable& table, AppContext& ctx);
    ~Dispatcher();  // waits for every accepted call
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // `args_json` is the argument object as JSON text ("{}" for none); with a `raw_key`, that
    // member's value is JSON text sent unescaped (bridge/call_args.hpp). Always replies once;
    // only a name outside the table (or a call after close()) is answered before returning.
    // Any thread.
    void dispatch(std::string_view name, std::string args_json, ReplyFn reply, std::string raw_key = {});

    // Runs one command and waits for its reply (any mode). For qeb-invoke and tests; never call
    // it on the GTK thread.
    Outcome invoke_blocking(std::string_view name, std::string args_json);

    // Waits until no call of either mode is queued or running.
    void wait_async_idle();

    // The saves under way: the accepted calls of the store and of the package and document
    // writers. Their progress is the CPU time of the threads running them (a write that is
    // parsing, encoding or copying uses it; one waiting on a lock or a hung disk does not) and
    // the count of those that ended.
    SaveProgress save_progress() const;

    // Stops taking commands (later ones are refused at once with closing_text); from then on
    // close_step() judges the saves under way with `stall_limit`. Any thread.
    void begin_close(std::chrono::milliseconds stall_limit);
    // One look, never blocking (the window polls it on the GTK thread): Done when no save is
    // left, Wait while one makes progress, Abandon once none has for the stall limit. Calls
    // begin_close(kSaveStallLimit) first when nobody has.
    CloseVerdict close_step();

    // begin_close, then waits while the saves make progress. True when they all ended; false
    // when they were given up as stalled.
    bool close(std::chrono::milliseconds stall_limit);

private:
    const CommandTable& table_;
    AppContext& ctx_;
    std::unique_ptr<OrderedLanes> lanes_;
    std::unique_ptr<WorkerPool> pool_;
    std::unique_ptr<SerialWorker> serial_;

    mutable std::mutex landing_mutex_;
    std::condition_variable landed_;
    std::size_t landing_ = 0;  // accepted calls that must land before the process ends
    bool closing_ = false;
    // CPU clocks of the threads running a landing call now, by call number.
    std::map<std::uint64_t, clockid_t> landing_clocks_;
    std::uint64_t landing_started_ = 0;
    std::uint64_t landed_count_ = 0;
    std::optional<CloseWait> close_wait_;
};

// Failure texts of the bridge (exact forms the page sees).
std::string not_found_text(std::string_view name);           // "Command {} not found"
std::string not_available_text(std::string_view name);       // "Command {} is not available yet"
std::string closing_text(std::string_view name);  // "Command {} was not run: the application is closing"

}  // namespace qeb::bridge
