#pragma once
// The shell's own services, called by the page under names "plugin:<service>|<operation>".
// Only the operations of the permission set are run; others are refused with
// "Command {} not allowed by ACL". The file service's path scope is empty, so every file
// operation is refused with "forbidden path: {path}". Of the rest, the shell answers the window
// and web-view queries, application information and events; operations it does not carry
// answer "{name} is not supported", never a silent success.

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "shell/app_config.hpp"

namespace qeb::shell {

struct ServiceOutcome {
    bool ok = false;
    std::string text;  // JSON reply, or the failure text
};

// What the services need from the running window (GTK thread only).
class ServiceHost {
public:
    virtual ~ServiceHost() = default;
    // The window and web-view operations of the permission set; `args` is the call's object.
    virtual ServiceOutcome window_operation(std::string_view op, const nlohmann::json& args) = 0;
    virtual ServiceOutcome webview_operation(std::string_view op, const nlohmann::json& args) = 0;
    // Sends an event to the page's listeners (payload as JSON text).
    virtual void emit_to_page(std::string_view event, std::string payload_json) = 0;
    virtual std::string shell_version() = 0;
};

bool is_service_call(std::string_view name);  // begins "plugin:"
bool permission_allows(const AppConfig& config, std::string_view name);

// Event names the page may listen to or emit: letters, digits, "-", "/", ":" and "_".
bool valid_event_name(std::string_view event);

// Runs one service call (GTK thread). `args_json` is the call's argument object as JSON text.
ServiceOutcome call_service(const AppConfig& config, ServiceHost& host, std::string_view name,
                            std::string_view args_json);

}  // namespace qeb::shell
