// Writes the command table as JSON: the contract between the page and the native side.
//
//   qeb-command-table                 print it
//   qeb-command-table --write FILE    write it to FILE
//   qeb-command-table --check FILE    exit 1 (with a hint) when FILE differs from the table
//
// The page keeps a copy of the output under version control, so its tests need no native build;
// `--check` (a CTest) catches a copy that no longer matches the table.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>

#include "bridge/command_table.hpp"
#include "store/transcript.hpp"

namespace {

using qeb::bridge::ArgKind;
using qeb::bridge::Mode;
using qeb::bridge::Owner;
using qeb::bridge::Presence;
using qeb::bridge::ReplyKind;

// A value that matches no case comes out as "unknown", so it stays visible in the JSON.
std::string_view owner_name(Owner o) {
    switch (o) {
        case Owner::Shell: return "shell";
        case Owner::Store: return "store";
        case Owner::Audio: return "audio";
        case Owner::Waveform: return "waveform";
        case Owner::Ai: return "ai";
        case Owner::Packages: return "packages";
        case Owner::Sync: return "sync";
        case Owner::Test: return "test";
    }
    return "unknown";
}

// The empty string is a signal: table_json leaves out arguments whose kind has no name. A new
// ArgKind without a case here would therefore drop out of the JSON silently, as the injected kinds
// do on purpose.
std::string_view kind_name(ArgKind k) {
    switch (k) {
        case ArgKind::Text: return "text";
        case ArgKind::I64: return "i64";
        case ArgKind::I32: return "i32";
        case ArgKind::U32: return "u32";
        case ArgKind::Number: return "number";
        case ArgKind::TextList: return "textList";
        case ArgKind::NumberList: return "numberList";
        case ArgKind::Record: return "record";
        case ArgKind::RecordList: return "recordList";
        case ArgKind::InjectApp:
        case ArgKind::InjectManager:
        case ArgKind::InjectState: return "";
    }
    return "";
}

std::string_view presence_name(Presence p) {
    switch (p) {
        case Presence::Required: return "required";
        case Presence::Optional: return "optional";
        case Presence::OptionalTristate: return "tristate";
    }
    return "";
}

std::string_view reply_name(ReplyKind r) {
    switch (r) {
        case ReplyKind::Null: return "null";
        case ReplyKind::Text: return "text";
        case ReplyKind::TextOrNull: return "textOrNull";
        case ReplyKind::TextList: return "textList";
        case ReplyKind::Unsigned: return "unsigned";
        case ReplyKind::Object: return "object";
        case ReplyKind::Record: return "record";
        case ReplyKind::RecordOrNull: return "recordOrNull";
        case ReplyKind::RecordList: return "recordList";
        case ReplyKind::JsonValue: return "json";
    }
    return "";
}

// Builds the whole document as text. ordered_json keeps keys in insertion order, where plain json
// would sort them. Since --check compares bytes, the order of the keys and of the command specs
// counts as content.
std::string table_json() {
    using ojson = nlohmann::ordered_json;
    ojson commands = ojson::array();
    for (const auto& command : qeb::bridge::builtin_command_specs()) {
        ojson args = ojson::array();
        for (const auto& a : command.args) {
            // Injected values (the app context, the job manager) are never sent by the page.
            if (kind_name(a.kind).empty()) continue;
            // Nested pairs that each start with a string become a JSON object. The "record" key is
            // added only when a record name is set, so readers find it absent, not empty.
            ojson arg = {{"key", a.key}, {"kind", kind_name(a.kind)}, {"presence", presence_name(a.presence)}};
            if (!a.record_name.empty()) arg["record"] = a.record_name;
            args.push_back(std::move(arg));
        }
        commands.push_back({{"name", command.name},
                            {"owner", owner_name(command.owner)},
                            {"mode", command.mode == Mode::Sync ? "sync" : "async"},
                            {"pageInvoked", command.page_invoked},
                            {"args", std::move(args)},
                            {"reply", reply_name(command.reply)}});
    }

    ojson transcript = ojson::array();
// Expands once per transcript field, in list order. #type turns the type argument into a string of
// its spelling; member and column go unused here.
#define QEB_TRANSCRIPT_FIELD_JSON(member, key, column, type) transcript.push_back({{"key", key}, {"type", #type}});
    QEB_TRANSCRIPT_FIELDS(QEB_TRANSCRIPT_FIELD_JSON)
#undef QEB_TRANSCRIPT_FIELD_JSON

    ojson doc = {{"commands", std::move(commands)}, {"records", {{"Transcript", std::move(transcript)}}}};
    // The two-space indentation and the final newline are part of the compared text, so changing
    // either makes a saved copy differ.
    return doc.dump(2) + "\n";
}

// Exit code 2 keeps wrong arguments apart from 1, a failed write or check.
int usage() {
    std::cerr << "usage: qeb-command-table [--write FILE | --check FILE]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string text = table_json();
    if (argc == 1) {
        std::cout << text;
        return 0;
    }
    // A lone flag, such as --check without FILE, ends here too.
    if (argc != 3) return usage();
    const std::string_view flag = argv[1];
    const std::string file = argv[2];
    if (flag == "--write") {
        // Binary mode prevents newline translation, so the bytes on disk equal the text --check
        // compares with.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
        // Closing flushes the buffer, so a late error such as a full disk reaches the stream state
        // before the test.
        out.close();
        if (!out) {
            std::cerr << "qeb-command-table: cannot write " << file << "\n";
            return 1;
        }
        return 0;
    }
    if (flag == "--check") {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream committed;
        committed << in.rdbuf();
        // A file that can't be opened leaves the stream failed and gets the same hint and exit
        // code 1 as a differing one.
        if (in && committed.str() == text) return 0;
        std::cerr << "qeb-command-table: " << file << " does not match the native command table.\n"
                  << "Regenerate it with: " << argv[0] << " --write " << file << "\n";
        return 1;
    }
    return usage();
}
