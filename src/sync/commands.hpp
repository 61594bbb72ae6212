#pragma once
// Registers the cloud commands (kavri_*) in the command table.

namespace qeb::bridge {
class CommandTable;
}

namespace qeb::sync {

// The key lives in the desktop's secret store (tests of the operations hand them an in-memory one).
void register_sync_commands(bridge::CommandTable& table);

}  // namespace qeb::sync
