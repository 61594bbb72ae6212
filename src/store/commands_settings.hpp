#pragma once
// Registers the handlers of the settings, user settings, saved recipes, audio chunks and
// database reset commands (called by register_store_commands).

namespace qeb::bridge {
class CommandTable;
}

namespace qeb::store {

void register_settings_recipe_chunk_commands(bridge::CommandTable& table);

}  // namespace qeb::store
