#pragma once
// Wires every subsystem's command handlers into the table.

namespace qeb::bridge {
class CommandTable;
}

namespace qeb::app {

// Calls qeb::<sub>::register_<sub>_commands(table) for each subsystem.
void register_all(bridge::CommandTable& table);

// Automation mode only (the shell's --automation, qeb-invoke, tests): adds the shell's
// `qeb_test_slow_echo` and `qeb_test_enqueue_job`, which are not commands of the program. Never
// call it in normal runs. `qeb_test_enqueue_job` arguments: `transcriptId` text; `steps`
// optional u32 (default 3) progress steps; `stepMs` optional u32 (default 10) pause per step;
// `fail` optional text (the body then fails with it). Replies {"jobId": "..."} at once; the job
// reports through "qeb:job:progress".
void register_test_commands(bridge::CommandTable& table);

}  // namespace qeb::app
