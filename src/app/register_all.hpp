#pragma once
// Wires every built subsystem's command handlers into the table. A subsystem that is not part
// of this build keeps the table's "not available yet" answers.

namespace qeb::bridge {
class CommandTable;
}

namespace qeb::app {

// Calls qeb::<sub>::register_<sub>_commands(table) for each subsystem library in this build.
void register_all(bridge::CommandTable& table);

// Automation mode only (the shell's --automation, qeb-invoke, tests): adds the command
// `qeb_test_enqueue_job`, which is not one of the program's commands. Never call it in normal
// runs. Arguments: `transcriptId` text; `steps` optional u32 (default 3) progress steps;
// `stepMs` optional u32 (default 10) pause per step; `fail` optional text (the body then fails
// with it). Replies {"jobId": "..."} at once; the job reports through "qeb:job:progress".
void register_test_commands(bridge::CommandTable& table);

}  // namespace qeb::app
