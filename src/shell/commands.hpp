#pragma once
// The shell's commands: take_pending_qeb_open_paths, delete_file, read_text_file,
// open_path_in_default_app, select_directory, save_text_file_with_dialog.

namespace qeb::bridge {
class CommandTable;
}

namespace qeb::shell {

void register_shell_commands(bridge::CommandTable& table);

// Automation mode only: adds `qeb_test_slow_echo` (asynchronous; `ms` u32, `value` text),
// which replies `value` after `ms` milliseconds, so tests can reload the page while a command
// is still running. Not one of the program's commands.
void register_shell_test_commands(bridge::CommandTable& table);

}  // namespace qeb::shell
