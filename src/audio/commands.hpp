#pragma once
// Registers the audio subsystem's command handlers in the command table.

namespace qeb::bridge {
class CommandTable;
}

namespace qeb::audio {

void register_audio_commands(bridge::CommandTable& table);

}  // namespace qeb::audio
