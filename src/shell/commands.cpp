/*
 * Binds command names to the functions that do the work. Each handler is a small adapter that
 * pulls named arguments from the Call, runs one function and wraps its result in a Reply. The
 * handlers catch nothing, so an exception from the work leaves through the handler to its caller.
 */
#include "shell/commands.hpp"

#include <chrono>
#include <thread>

#include "bridge/command_table.hpp"
#include "shell/desktop_commands.hpp"
#include "shell/dialogs.hpp"

namespace qeb::shell {

using bridge::Call;
using bridge::Reply;

void register_shell_commands(bridge::CommandTable& table) {
    table.set_handler("take_pending_qeb_open_paths",
                      [](Call& call) { return Reply::text_list(call.pending_paths().take()); });
    table.set_handler("delete_file", [](Call& call) {
        delete_file(call.text("path"));
        return Reply();
    });
    table.set_handler("read_text_file", [](Call& call) { return Reply::text(read_text_file(call.text("filePath"))); });
    table.set_handler("open_path_in_default_app", [](Call& call) {
        open_path_in_default_app(call.text("path"));
        return Reply();
    });
    // The dialog service is fetched on each call and passed on as a pointer; select_directory
    // throws when it is null. A cancelled dialog is no error and comes back as an empty optional.
    table.set_handler("select_directory", [](Call& call) {
        return Reply::optional_text(select_directory(call.app().service<DialogService>()));
    });
    table.set_handler("save_text_file_with_dialog", [](Call& call) {
        return Reply::optional_text(save_text_file_with_dialog(call.app().service<DialogService>(),
                                                               call.text("content"), call.text("defaultFileName"),
                                                               call.opt_text("fileExtension")));
    });
}

void register_shell_test_commands(bridge::CommandTable& table) {
    using bridge::ArgKind;
    table.add_test_command(bridge::CommandSpec{"qeb_test_slow_echo",
                                               bridge::Owner::Test,
                                               bridge::Mode::Async,
                                               {{"ms", ArgKind::U32}, {"value", ArgKind::Text}},
                                               bridge::ReplyKind::Text,
                                               false},
                           [](Call& call) {
                               // Blocks the thread that runs the handler for at least `ms`
                               // milliseconds, which is why the spec above declares the command
                               // Async. With ms = 500 the echo is built no sooner than half a
                               // second after the start.
                               std::this_thread::sleep_for(std::chrono::milliseconds(call.u32("ms")));
                               return Reply::text(call.text("value"));
                           });
}

}  // namespace qeb::shell
