#include "app/app_state.hpp"

#include "app/register_all.hpp"

namespace qeb::app {

namespace {
bridge::AppContext make_context(jobs::JobManager* jobs, bridge::PendingOpenQebPaths* pending,
                                std::shared_ptr<jobs::EventSink> events) {
    bridge::AppContext ctx;
    ctx.jobs = jobs;
    ctx.pending_paths = pending;
    ctx.events = std::move(events);
    return ctx;
}

bridge::CommandTable& registered(bridge::CommandTable& table, const AppStateOptions& options) {
    register_all(table);
    if (options.test_commands) register_test_commands(table);
    return table;
}
}  // namespace

AppState::AppState(std::shared_ptr<jobs::EventSink> sink, AppStateOptions options)
    : events(std::move(sink)),
      jobs(events, options.job_slots),
      ctx(make_context(&jobs, &pending_paths, events)),
      dispatcher(registered(table, options), ctx) {}

AppState::~AppState() = default;

}  // namespace qeb::app
