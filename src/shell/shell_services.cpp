/*
 * Answers the page's calls to the shell itself. The name is checked against the configured
 * permissions and split at the first "|", then the JSON arguments are parsed before any operation
 * runs. Window and web-view operations go on to the ServiceHost, events are checked here and sent
 * through it, and file operations are refused. A failure comes back as plain text and a success as
 * JSON text, so the caller can pass either into the page's reply.
 */
#include "shell/shell_services.hpp"

#include <atomic>
#include <nlohmann/json.hpp>

#include "core/json.hpp"

namespace qeb::shell {
namespace {

constexpr std::string_view kPrefix = "plugin:";

ServiceOutcome fail(std::string text) { return {false, std::move(text)}; }
ServiceOutcome ok_json(const nlohmann::json& v) { return {true, write_json(v)}; }

// Gives an empty string when the arguments are not an object, the key is absent or its value is
// not a string.
std::string string_arg(const nlohmann::json& args, const char* key) {
    if (args.is_object()) {
        auto it = args.find(key);
        if (it != args.end() && it->is_string()) return it->get<std::string>();
    }
    return {};
}

}  // namespace

bool is_service_call(std::string_view name) { return name.substr(0, kPrefix.size()) == kPrefix; }

// Both halves must match one entry exactly: "plugin:app|name" needs service "app" with operation
// "name". A name without "|" is refused.
bool permission_allows(const AppConfig& config, std::string_view name) {
    if (!is_service_call(name)) return false;
    const auto rest = name.substr(kPrefix.size());
    const auto bar = rest.find('|');
    if (bar == std::string_view::npos) return false;
    const auto service = rest.substr(0, bar), op = rest.substr(bar + 1);
    for (const auto& a : config.allowed)
        if (a.service == service && a.operation == op) return true;
    return false;
}

bool valid_event_name(std::string_view event) {
    if (event.empty()) return false;
    for (char c : event)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
              c == ':' || c == '_'))
            return false;
    return true;
}

ServiceOutcome call_service(const AppConfig& config, ServiceHost& host, std::string_view name,
                            std::string_view args_json) {
    if (!permission_allows(config, name)) return fail("Command " + std::string(name) + " not allowed by ACL");
    // The permission check has already found the prefix and a "|", so bar cannot be npos here.
    const auto rest = name.substr(kPrefix.size());
    const auto bar = rest.find('|');
    const auto service = rest.substr(0, bar), op = rest.substr(bar + 1);

    nlohmann::json args;
    try {
        args = parse_json(args_json);
    } catch (const std::exception& e) {
        return fail(e.what());
    }

    if (service == "fs") {
        if (op == "read_text_file_lines_next") return fail(std::string(name) + " is not supported");
        return fail("forbidden path: " + string_arg(args, "path"));
    }
    if (service == "window") return host.window_operation(op, args);
    if (service == "webview") return host.webview_operation(op, args);
    if (service == "app") {
        if (op == "name") return ok_json(config.product_name);
        if (op == "version") return ok_json(config.version_text);
        if (op == "identifier") return ok_json(config.identifier);
        return ok_json(host.shell_version());
    }
    if (service == "event") {
        const std::string event = string_arg(args, "event");
        // Checked ahead of the operation, so "unlisten" needs a valid name too.
        if (!valid_event_name(event))
            return fail("invalid event name \"" + event +
                        "\": only letters, digits, \"-\", \"/\", \":\" and \"_\" are allowed");
        if (op == "listen") {
            // Listeners live in the page; the id lets it tell its own handlers apart.
            static std::atomic<std::uint64_t> next_id{1};
            return ok_json(next_id.fetch_add(1));
        }
        if (op == "unlisten") return {true, "null"};
        // An event for another target is acknowledged but not sent.
        if (op == "emit_to" && string_arg(args, "target") != config.window.label) return {true, "null"};
        // A missing payload becomes JSON null, and the event still goes out.
        const auto payload = args.is_object() && args.contains("payload") ? args["payload"] : nlohmann::json();
        host.emit_to_page(event, write_json(payload));
        return {true, "null"};
    }
    return fail(std::string(name) + " is not supported");
}

}  // namespace qeb::shell
