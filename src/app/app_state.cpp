/*
 * Assembles the application's shared state and wires it into command dispatch. The constructor
 * builds the event sink, job runner, secret store and repair fallback, exposes them through one
 * context, then fills the command table for the dispatcher. The context holds pointers into the
 * AppState, so that object must stay in place while the context is used.
 */
#include "app/app_state.hpp"

#include "app/register_all.hpp"
#include "audio/trm_repair.hpp"
#include "core/dialogs.hpp"
#include "store/secret_store.hpp"

namespace qeb::app {

namespace {

bridge::AppContext make_context(AppState& st, const AppStateOptions& options) {
    bridge::AppContext ctx;
    ctx.jobs = &st.jobs;
    ctx.pending_paths = &st.pending_paths;
    ctx.events = st.events;
    ctx.provide<DialogService>(options.dialogs);
    // Exactly one source applies: the constructor creates own_secrets only when the options supply
    // no store.
    ctx.provide<store::SecretStore>(options.secrets ? options.secrets : st.own_secrets.get());
    ctx.provide<waveform::TrmRepairFallback>(&st.trm_repair);
    return ctx;
}

bridge::CommandTable& registered(bridge::CommandTable& table, const AppStateOptions& options) {
    register_all(table);
    if (options.test_commands) register_test_commands(table);
    if (options.extra_commands) options.extra_commands(table);
    return table;
}

}  // namespace

AppState::AppState(std::shared_ptr<jobs::EventSink> sink, AppStateOptions options)
    : events(std::move(sink)),
      jobs(events, options.job_slots),
      own_secrets(options.secrets ? nullptr : store::make_desktop_secret_store()),
      trm_repair(audio::trm_repair_fallback()),
      ctx(make_context(*this, options)),
      dispatcher(registered(table, options), ctx) {}

AppState::~AppState() = default;

}  // namespace qeb::app
