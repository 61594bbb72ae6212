#pragma once
// The job commands `jobs_cancel` and `jobs_status` (both synchronous, job manager injected).

namespace qeb::bridge {
class CommandTable;
}

namespace qeb::jobs {

void register_jobs_commands(bridge::CommandTable& table);

}  // namespace qeb::jobs
