#pragma once
// Everything the back end needs to answer commands, without a window: the event sink, the job
// manager (4 slots), the pending package paths, the injected-state context, the command table
// with every built subsystem registered, and the dispatcher. The shell builds one at start-up
// (and delivers events and replies on the GTK thread); qeb-invoke and tests build one headless.
//
//     qeb::app::AppState st(std::make_shared<MySink>());
//     st.ctx.provide<qeb::shell::DialogService>(&dialogs);   // before the first dispatch
//     st.dispatcher.dispatch(name, args_json, reply);

#include <memory>

#include "bridge/app_context.hpp"
#include "bridge/command_table.hpp"
#include "bridge/dispatcher.hpp"
#include "jobs/event_sink.hpp"
#include "jobs/job_manager.hpp"

namespace qeb::app {

struct AppStateOptions {
    // Adds the automation-mode test command (see register_test_commands). Never in normal runs.
    bool test_commands = false;
    std::size_t job_slots = jobs::kDefaultSlots;
};

class AppState {
public:
    explicit AppState(std::shared_ptr<jobs::EventSink> events, AppStateOptions options = {});
    // Waits for running asynchronous commands; job bodies still running keep what they use alive.
    ~AppState();
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // Declaration order is construction order; the dispatcher goes first on destruction.
    std::shared_ptr<jobs::EventSink> events;
    jobs::JobManager jobs;
    bridge::PendingOpenQebPaths pending_paths;
    bridge::AppContext ctx;
    bridge::CommandTable table;
    bridge::Dispatcher dispatcher;
};

}  // namespace qeb::app
