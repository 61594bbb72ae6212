// Writes the seeds of the command_args target from the command table: one request per command
// with a value of the declared kind for every argument, and a dictionary of the command names
// and argument keys.   fuzz_seed_commands <seed folder> <dictionary file>

#include <fstream>
#include <iostream>
#include <set>
#include <string>

#include "bridge/command_table.hpp"
#include "core/json.hpp"

int main(int argc, char** argv) {
    using namespace qeb::bridge;
    if (argc != 3) {
        std::cerr << "usage: fuzz_seed_commands <seed folder> <dictionary file>\n";
        return 2;
    }
    std::set<std::string> tokens;
    for (const CommandSpec& spec : builtin_command_specs()) {
        std::string args = "{";
        for (const ArgSpec& a : spec.args) {
            const char* value = nullptr;
            switch (a.kind) {
                case ArgKind::Text: value = "\"t1\""; break;
                case ArgKind::I64:
                case ArgKind::I32:
                case ArgKind::U32: value = "1"; break;
                case ArgKind::Number: value = "1.5"; break;
                case ArgKind::TextList: value = "[\"a\"]"; break;
                case ArgKind::NumberList: value = "[1.0,-2]"; break;
                case ArgKind::Record: value = "{}"; break;
                case ArgKind::RecordList: value = "[{}]"; break;
                default: break;  // injected, never sent
            }
            if (!value) continue;
            if (args.size() > 1) args += ',';
            qeb::append_json_string(args, a.key);
            args += ':';
            args += value;
            tokens.insert(std::string(a.key));
        }
        args += '}';
        tokens.insert(std::string(spec.name));
        std::ofstream(std::string(argv[1]) + "/" + std::string(spec.name), std::ios::binary)
            << spec.name << '\n' << args;
    }
    std::ofstream dict(argv[2], std::ios::binary);
    dict << "# Command names and argument keys (written by fuzz_seed_commands).\n";
    for (const auto& t : tokens) {
        // A libFuzzer dictionary entry is a C-style string; names and keys need no escaping.
        dict << "\"" << t << "\"\n";
        dict << "\"" << "\\\"" << t << "\\\"" << "\"\n";
    }
    return 0;
}
