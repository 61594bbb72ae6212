#pragma once
// Registers the store's command handlers in the command table.

namespace qeb::bridge {
class CommandTable;
}

namespace qeb::store {

void register_store_commands(bridge::CommandTable& table);

}  // namespace qeb::store
