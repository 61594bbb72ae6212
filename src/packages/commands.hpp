#pragma once
// Registers the handlers of the packages and documents commands: package export and import,
// the sidecar data file commands and the DOCX save.

namespace qeb::bridge {
class CommandTable;
}

namespace qeb::packages {

void register_packages_commands(bridge::CommandTable& table);

}  // namespace qeb::packages
