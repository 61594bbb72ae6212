#pragma once
// Everything the back end needs to answer commands, without a window: the event sink, the job
// manager (4 slots), the pending package paths, the application context with its services (the
// dialogs, the secret store, the TRM repair of the waveform path resolution), the command table
// with every subsystem registered, and the dispatcher. The shell builds one at start-up (and
// delivers events and replies on the GTK thread); qeb-invoke and tests build one headless.
//
//     qeb::app::AppState st(std::make_shared<MySink>(), {.dialogs = &dialogs});
//     st.dispatcher.dispatch(name, args_json, reply);

#include <functional>
#include <memory>

#include "bridge/app_context.hpp"
#include "bridge/command_table.hpp"
#include "bridge/dispatcher.hpp"
#include "jobs/event_sink.hpp"
#include "jobs/job_manager.hpp"
#include "waveform/path_resolution.hpp"

namespace qeb {
class DialogService;
}
namespace qeb::store {
class SecretStore;
}

namespace qeb::app {

struct AppStateOptions {
    // Adds the automation-mode test commands (see register_test_commands). Never in normal runs.
    bool test_commands = false;
    std::size_t job_slots = jobs::kDefaultSlots;
    // The window's dialogs; null without a window (dialog commands then say so). Not owned.
    DialogService* dialogs = nullptr;
    // The secret store the commands use; null: the desktop's (make_desktop_secret_store). Not owned.
    store::SecretStore* secrets = nullptr;
    // More commands for this run only, added to the table before the dispatcher is built.
    std::function<void(bridge::CommandTable&)> extra_commands = nullptr;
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
    std::unique_ptr<store::SecretStore> own_secrets;  // set when no store was given
    waveform::TrmRepairFallback trm_repair;
    bridge::AppContext ctx;
    bridge::CommandTable table;
    bridge::Dispatcher dispatcher;
};

}  // namespace qeb::app
