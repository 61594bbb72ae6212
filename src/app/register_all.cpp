/*
 * Fills a command table by passing it to each subsystem's own registration function. The test
 * commands have a separate entry point, so a table built with register_all alone does not offer
 * them. The job command defined here does no real work: it sleeps, reports progress and then
 * succeeds or fails as its arguments ask, which exercises the job machinery without audio or
 * network.
 */
#include "app/register_all.hpp"

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "bridge/command_table.hpp"
#include "core/error.hpp"
#include "jobs/commands.hpp"
#include "jobs/job_manager.hpp"

#include "ai/commands.hpp"
#include "audio/commands.hpp"
#include "packages/commands.hpp"
#include "shell/commands.hpp"
#include "store/commands.hpp"
#include "sync/commands.hpp"
#include "waveform/commands.hpp"

namespace qeb::app {

void register_all(bridge::CommandTable& table) {
    jobs::register_jobs_commands(table);
    store::register_store_commands(table);
    audio::register_audio_commands(table);
    waveform::register_waveform_commands(table);
    ai::register_ai_commands(table);
    packages::register_packages_commands(table);
    sync::register_sync_commands(table);
    shell::register_shell_commands(table);
}

void register_test_commands(bridge::CommandTable& table) {
    using bridge::ArgKind;
    using bridge::Presence;
    // The names listed here are the ones the handler below looks up; change both together. The
    // manager is injected rather than sent by the caller.
    bridge::CommandSpec spec{
        "qeb_test_enqueue_job",
        bridge::Owner::Test,
        bridge::Mode::Sync,
        {{"manager", ArgKind::InjectManager},
         {"transcriptId", ArgKind::Text},
         {"steps", ArgKind::U32, Presence::Optional},
         {"stepMs", ArgKind::U32, Presence::Optional},
         {"fail", ArgKind::Text, Presence::Optional}},
        bridge::ReplyKind::Object,
        false,
    };
    table.add_test_command(std::move(spec), [](bridge::Call& call) -> bridge::Reply {
        const std::uint32_t steps = call.opt_u32("steps").value_or(3);
        const std::uint32_t step_ms = call.opt_u32("stepMs").value_or(10);
        const std::optional<std::string> fail = call.opt_text("fail");
        // The body runs as a job after the handler has replied, so it captures its settings by
        // value and must not refer to `call`.
        auto id = call.manager().spawn(call.text("transcriptId"), jobs::JobKind::Peaks,
                                       [steps, step_ms, fail](jobs::JobHandle& h) -> nlohmann::json {
            for (std::uint32_t i = 1; i <= steps; ++i) {
                // Looked at once per step, before the pause, so a cancel takes effect after at
                // most the current sleep.
                if (h.is_cancelled()) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(step_ms));
                // Dividing by steps + 1 keeps the last step short of 100: three steps report 25,
                // 50 and 75.
                h.set_stage("step", 100.0f * static_cast<float>(i) / static_cast<float>(steps + 1));
            }
            // Thrown after the loop, so a job meant to fail still reports its progress first.
            if (fail) throw Error(*fail);
            return {{"result", {{"steps", steps}}}};
        });
        return nlohmann::json{{"jobId", id}};
    });
    shell::register_shell_test_commands(table);
}

}  // namespace qeb::app
