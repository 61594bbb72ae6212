#pragma once
// Registers the AI-service, recipe and trace command handlers in the command table.

#include "ai/service.hpp"
#include "ai/traces.hpp"

namespace qeb::bridge {
class CommandTable;
}

namespace qeb::ai {

// What the handlers take from their surroundings. The program registers without one and gets the
// store's settings, the real clock, QEB_AI_BASE_URL or the real service, and the store's working
// folders; tests register with one to inject settings and a clock. Empty members keep their
// defaults.
struct CommandEnvironment {
    SettingsSource settings;
    SteadyNow now;
    Sleeper sleep;
    std::function<std::string()> base_url;
    TranscriptDirFn transcript_dir;
};

void register_ai_commands(bridge::CommandTable& table);
// The same with injected surroundings (replaces handlers registered before).
void register_ai_commands(bridge::CommandTable& table, CommandEnvironment env);

}  // namespace qeb::ai
