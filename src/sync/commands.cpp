/*
 * Connects each kavri_* command name to a short handler that reads the call's arguments, runs the
 * matching sync operation and wraps what comes back as a reply. Operations with structured results
 * are sent as JSON text built by to_json, and those with nothing to report give an empty Reply.
 * The handlers keep no state and catch nothing, so an exception from an operation passes on to
 * whoever invoked the handler.
 */
#include "sync/commands.hpp"

#include <nlohmann/json.hpp>

#include "bridge/command_table.hpp"
#include "store/secret_store.hpp"
#include "sync/account.hpp"
#include "sync/diagnostics.hpp"
#include "sync/endpoint.hpp"
#include "sync/link.hpp"
#include "sync/opener.hpp"
#include "sync/push.hpp"

namespace qeb::sync {

using bridge::Call;
using bridge::Reply;

namespace {

// Looked up from the call's app on every call, so no handler holds a reference to the store
// between calls.
store::SecretStore& secrets(Call& call) { return store::secret_store_of(call.app()); }

}  // namespace

void register_sync_commands(bridge::CommandTable& table) {
    table.set_handler("kavri_get_base_url", [](Call&) { return Reply::text(kavri_base()); });
    table.set_handler("kavri_set_base_url", [](Call& call) {
        kavri_set_base_url(call.text("url"));
        return Reply();
    });
    // The one reply that carries the stored key (the page only tests its length).
    table.set_handler("kavri_get_api_key", [](Call& call) {
        const auto key = kavri_get_api_key(secrets(call));
        // No stored key gives an empty Reply, while a stored but empty key gives an empty text.
        return key ? Reply::text(*key) : Reply();
    });
    table.set_handler("kavri_store_api_key", [](Call& call) {
        kavri_store_api_key(secrets(call), call.text("key"));
        return Reply();
    });
    table.set_handler("kavri_clear_api_key", [](Call& call) {
        kavri_clear_api_key(secrets(call));
        return Reply();
    });
    table.set_handler("kavri_open_browser", [](Call& call) {
        open_in_browser(call.text("url"));
        return Reply();
    });
    table.set_handler("kavri_link_device", [](Call& call) {
        // The device name may be left out; the link request is then sent without that field.
        return Reply::json_text(to_json(kavri_link_device(call.opt_text("deviceName"))));
    });
    table.set_handler("kavri_poll_link", [](Call& call) {
        return Reply::json_text(to_json(kavri_poll_link(call.text("pollUrl"))));
    });
    table.set_handler("kavri_get_status", [](Call& call) { return Reply(kavri_get_status(secrets(call))); });
    table.set_handler("kavri_run_initial_sync",
                      [](Call& call) { return Reply(kavri_run_initial_sync(secrets(call))); });
    table.set_handler("kavri_push_local_transcripts",
                      [](Call& call) { return Reply(kavri_push_local_transcripts(secrets(call))); });
    table.set_handler("kavri_get_sync_diagnostics", [](Call& call) {
        return Reply::json_text(to_json(kavri_get_sync_diagnostics(secrets(call))));
    });
}

}  // namespace qeb::sync
