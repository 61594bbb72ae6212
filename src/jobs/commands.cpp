/*
 * Connects the two job commands to the job manager: a cancel has an empty answer or throws, and a
 * status request answers with a JSON array.
 */
#include "jobs/commands.hpp"

#include "bridge/command_table.hpp"
#include "jobs/job_manager.hpp"

namespace qeb::jobs {

void register_jobs_commands(bridge::CommandTable& table) {
    table.set_handler("jobs_cancel", [](bridge::Call& call) -> bridge::Reply {
        call.manager().cancel(call.text("jobId"));
        return nullptr;
    });
    table.set_handler("jobs_status", [](bridge::Call& call) -> bridge::Reply {
        return bridge::Reply::json_text(snapshot_list_json(call.manager().list_for_transcript(call.text("transcriptId"))));
    });
}

}  // namespace qeb::jobs
