#pragma once
// Runs commands from the table: routing, argument extraction in declared order, sync/async
// running, and exactly one reply per request.
//
//  - Synchronous commands run on the calling thread (the GTK thread in the program) and reply
//    before dispatch() returns.
//  - Asynchronous commands are handed to a worker pool at once (GLib GThreadPool without a
//    thread limit, so a dialog or a long poll blocking one worker never starves the others);
//    arguments are parsed and extracted on the worker, and the reply callback is called there.
//    The shell marshals it back to the GTK thread.
//
// Register every handler, reader and test command before constructing the dispatcher: the
// table is read without a lock from the worker threads.
//
// Reply callback: ok == true -> `text` is the JSON reply ("null" for nothing); ok == false ->
// `text` is the failure text, unchanged (not JSON-encoded).

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/app_context.hpp"
#include "bridge/command_table.hpp"

namespace qeb::bridge {

using ReplyFn = std::function<void(bool ok, std::string text)>;

struct Outcome {
    bool ok = false;
    std::string text;  // JSON reply, or the failure text
};

class WorkerPool;

class Dispatcher {
public:
    // Both must outlive the dispatcher and every asynchronous call it started.
    Dispatcher(const CommandTable& table, AppContext& ctx);
    ~Dispatcher();  // waits for running asynchronous calls
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // `args_json` is the argument object as JSON text ("{}" for none). Always replies once.
    void dispatch(std::string_view name, std::string args_json, ReplyFn reply);

    // Runs one command and waits for its reply (any mode). For qeb-invoke and tests; never call
    // it on the GTK thread for an asynchronous command.
    Outcome invoke_blocking(std::string_view name, std::string args_json);

    // Waits until no asynchronous call is running.
    void wait_async_idle();

private:
    const CommandTable& table_;
    AppContext& ctx_;
    std::unique_ptr<WorkerPool> pool_;
};

// Failure texts of the bridge (exact forms the page sees).
std::string not_found_text(std::string_view name);           // "Command {} not found"
std::string not_available_text(std::string_view name);       // "Command {} is not available yet"

}  // namespace qeb::bridge
