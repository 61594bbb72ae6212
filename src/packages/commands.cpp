/*
 * Connects package and document command names to the functions that do the work. A handler takes
 * its named arguments from the Call, passes them on and wraps the outcome in a Reply; an optional
 * result that is empty becomes a reply without text, which is how a cancelled dialog or an absent
 * file reaches the caller. The handlers catch nothing, so exceptions travel up to whoever invoked
 * the command. The DOCX save also lives here because it joins the dialog, the document builder and
 * the atomic write.
 */
#include "packages/commands.hpp"

#include "bridge/command_table.hpp"
#include "core/atomic_output.hpp"
#include "core/dialogs.hpp"
#include "core/error.hpp"
#include "core/os_error.hpp"
#include "core/paths.hpp"
#include "core/atomic_output.hpp"
#include "packages/docx.hpp"
#include "packages/export.hpp"
#include "packages/import.hpp"
#include "packages/sidecar.hpp"

namespace qeb::packages {

namespace {

// The window's save dialog; none without a window (the commands then say so).
DialogService* dialogs(bridge::Call& call) { return call.app().service<DialogService>(); }

// Asks where to save, then writes the document; none when the user cancels.
std::optional<std::string> save_docx_file_with_dialog(DialogService* dialogs, std::string_view content,
                                                      const std::string& default_file_name) {
    // Checked first, so a run without a window fails before any document is built.
    if (dialogs == nullptr) throw Error("Save dialog is not available");
    SaveDialogOptions opts;
    opts.suggested_name = default_file_name;
    opts.filters.push_back({"DOCX", {"docx"}});
    const std::optional<std::string> chosen = dialogs->save_file(opts);
    if (!chosen) return std::nullopt;
    // Built only after a path is chosen, so cancelling costs nothing. It stays outside the try
    // because the builder's errors already carry their own text and must not get the save prefix
    // as well.
    const std::string bytes = build_docx_bytes_from_text(content);
    try {
        write_file_atomically(*chosen, bytes);
    } catch (const std::exception& e) {
        throw Error(std::string("Failed to save .docx file: ") + io_error_message(e));
    }
    // The file is written under the chosen bytes as they are; only the returned text is made valid
    // UTF-8, so it can differ from the name on disk.
    return lossy_utf8(*chosen);
}

}  // namespace

void register_packages_commands(bridge::CommandTable& table) {
    using bridge::Call;
    using bridge::Reply;

    table.set_handler("export_transcript_to_qeb_package", [](Call& call) -> Reply {
        return Reply::optional_text(
            export_transcript_to_qeb_package(call.text("transcriptId"), dialogs(call)));
    });
    table.set_handler("open_transcript_from_qeb_package", [](Call& call) -> Reply {
        return Reply::text(open_transcript_from_qeb_package(call.app(), call.text("qebPath")));
    });
    table.set_handler("get_qeb_data_path_for_audio", [](Call& call) -> Reply {
        return Reply::text(get_qeb_data_path_for_audio(call.text("audioPath")));
    });
    table.set_handler("read_qeb_data_file", [](Call& call) -> Reply {
        const auto text = read_qeb_data_file(call.text("audioPath"));
        // The test is for presence, so a file with empty contents still answers with text, unlike
        // a missing value.
        return text ? Reply::text(*text) : Reply();
    });
    table.set_handler("write_qeb_data_file", [](Call& call) -> Reply {
        return Reply::text(write_qeb_data_file(call.text("audioPath"), call.text("jsonContent")));
    });
    table.set_handler("probe_adjacent_qeb_data", [](Call& call) -> Reply {
        const auto found = probe_adjacent_qeb_data(call.texts("paths"));
        return found ? Reply::text(*found) : Reply();
    });
    table.set_handler("save_docx_file_with_dialog", [](Call& call) -> Reply {
        return Reply::optional_text(save_docx_file_with_dialog(dialogs(call),
                                                               call.text("content"), call.text("defaultFileName")));
    });
}

}  // namespace qeb::packages
