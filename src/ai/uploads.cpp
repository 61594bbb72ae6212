/*
 * Makes private local copies of files and posts files to the service's file store. Both paths take
 * the file name from the last component of the given path, but copying replaces invalid UTF-8 in
 * it while uploading rejects it. An upload goes from settings to opened file to one multipart
 * request, then through redaction and strict reading of the reply. Failures at each stage are
 * rethrown as Error with a prefix naming that stage.
 */
#include "ai/uploads.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <system_error>

#include "ai/predictions.hpp"
#include "core/files.hpp"
#include "core/log.hpp"
#include "core/os_error.hpp"
#include "core/paths.hpp"
#include "core/record_reader.hpp"
#include "core/time.hpp"
#include "core/utf8.hpp"

namespace qeb::ai {
namespace fs = std::filesystem;

namespace {

// The copy's name for attempt n: "{secs}_{name}", then "{secs}_{name}.{n}.{ext}" (or
// "{secs}_{name}.{n}" without an extension), so every name still begins with the seconds,
// an underscore and the source's name, and keeps the extension last.
std::string copy_name(const std::string& prefix, const std::string& name, int n) {
    if (n == 0) return prefix + name;
    std::string s = prefix + name + "." + std::to_string(n);
    // With prefix "1700000000_", name "call.wav" and n = 1, this gives
    // "1700000000_call.wav.1.wav"; the full name stays in front of the number.
    if (auto ext = file_extension(name); ext && !ext->empty()) s += "." + *ext;
    return s;
}

}  // namespace

fs::path uploads_dir() {
    return private_temp_dir(kUploadsFolderName, "Failed to create uploads directory: ");
}

std::string copy_file_to_uploads(std::string_view source_path) {
    const fs::path dir = uploads_dir();
    const std::optional<std::string> raw_name = last_component(source_path);
    if (!raw_name) throw Error("Invalid file path");
    const std::string name = lossy_utf8(*raw_name);

    // Read once, so the attempts below differ only in their number even if the clock moves on.
    const std::string secs = std::to_string(unix_seconds()) + "_";
    // Keeps the caller's original bytes, because the UTF-8 repaired name might not match the file
    // on disk.
    const fs::path source{std::string(source_path)};
    for (int n = 0;; ++n) {
        const fs::path dest = dir / copy_name(secs, name, n);
        const int err = copy_into_new_file(source, dest, 0600);
        if (err == 0) return lossy_utf8(dest.string());
        // Only a name already taken leads to another attempt; any other error ends the loop, which
        // has no upper limit of its own.
        if (err != EEXIST) throw Error("Failed to copy file: " + file_error_text(err));
    }
}

std::string upload_file_to_replicate(const ServiceContext& ctx, std::string_view file_path) {
    log::info("Uploading file to Replicate: " + std::string(file_path));
    // The settings come first: a missing token is reported even for a missing file.
    const ServiceTokens stored = ctx.settings();
    if (!stored.replicate_token) throw Error("Replicate token not configured");

    InputFile file = open_input_file(std::string(file_path));
    if (!file.ok()) throw Error("Failed to read file: " + file_error_text(file.err));

    const std::optional<std::string> name = last_component(file_path);
    if (!name || !is_valid_utf8(*name)) throw Error("Invalid file name");

    http::FormPart part;
    part.name = "content";
    part.filename = *name;
    part.content_type = "application/octet-stream";
    // The part carries just the descriptor number, while `file` keeps ownership. `file` must
    // therefore stay alive until service_request returns.
    part.fd = file.fd.get();
    part.size = file.size;
    std::vector<http::FormPart> form;
    form.push_back(std::move(part));

    http::Response r;
    try {
        r = service_request(ctx, "POST", "/v1/files", *stored.replicate_token, std::nullopt, std::move(form),
                            configured_secrets(stored));
    } catch (const http::TransportError& e) {
        throw Error(std::string("HTTP error: ") + e.what());
    }
    const Redactor secrets = reply_redactor(stored);
    // Redaction covers the finished message, so the quoted body excerpt passes through it too.
    if (!r.ok()) throw Error(secrets.text("File upload failed: " + status_and_body(r, " - ")));
    if (r.body_error) throw Error("Invalid JSON: error decoding response body: " + *r.body_error);
    try {
        const nlohmann::json v = parse_reply_json(r.body, secrets);
        nlohmann::json urls;
        // Reads in two steps: `urls` is taken as raw JSON, then `get` is read from it as a string.
        // A missing or mistyped field throws, and the handler below reports it as invalid JSON
        // with a shortened text.
        rr::read_record(v, "UrlsResp", {rr::field("urls", urls)});
        std::string get;
        rr::read_record(urls, "Urls", {rr::field("get", get)});
        return get;
    } catch (const Error& e) {
        throw Error(std::string("Invalid JSON: ") + text_excerpt(e.what(), kDescriptionChars));
    }
}

}  // namespace qeb::ai
