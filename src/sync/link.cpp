/*
 * Links the desktop to a cloud account: one call requests a link code and opens the confirmation
 * page in the browser, and the other asks the poll address how the link stands. Both replies go
 * through one strict record reader, and both calls check that the poll address is on the cloud
 * address's host before it is used. Polls share a single process-wide slot guarded by a mutex, so
 * at most one poll request runs at a time; callers with the same address share its result and
 * others wait their turn.
 */
#include "sync/link.hpp"

#include <condition_variable>
#include <fmt/format.h>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/log.hpp"
#include "core/record_reader.hpp"
#include "sync/endpoint.hpp"
#include "sync/opener.hpp"
#include "sync/poll_url.hpp"
#include "sync/request.hpp"

namespace qeb::sync {
namespace {

// The order of the specs matters: it fixes the index of each value in the result and the position
// of each element in the array form.
struct FieldSpec {
    const char* key;
    bool nullable;  // may be null or missing
};

// Reads a record of text fields with the strict rules; values[i] is empty for a missing or
// null nullable field.
std::vector<std::optional<std::string>> read_text_record(std::string_view text, std::string_view name,
                                                         std::initializer_list<FieldSpec> fields) {
    std::vector<FieldSpec> spec(fields);
    std::vector<std::optional<std::string>> values(spec.size());
    try {
        JsonPull p(text);
        const auto read_field = [&](std::size_t i) {
            // A null is taken here only for a nullable field. For a required one it goes on to
            // read_value() and fails as a wrong type.
            if (spec[i].nullable && p.take_null()) return;
            const nlohmann::json v = p.read_value();
            if (!v.is_string()) p.fail("invalid type: " + rr::describe(v) + ", expected a string");
            values[i] = v.get<std::string>();
        };
        const JsonPull::Kind kind = p.peek();
        if (kind == JsonPull::Kind::Object) {
            std::vector<bool> seen(spec.size(), false);
            p.begin_object();
            std::string key;
            while (p.next_key(key)) {
                std::size_t i = 0;
                while (i < spec.size() && key != spec[i].key) ++i;
                // No spec matched, so the unknown field is skipped; a reply may carry extra
                // fields.
                if (i == spec.size()) {
                    p.skip_value();
                    continue;
                }
                if (seen[i]) p.fail("duplicate field `" + key + "`");
                // Marked before the value is read, so a null counts as seen too and a second
                // "apiKey" after a null one is a duplicate.
                seen[i] = true;
                read_field(i);
            }
            for (std::size_t i = 0; i < spec.size(); ++i)
                if (!seen[i] && !spec[i].nullable) p.fail(std::string("missing field `") + spec[i].key + "`");
        } else if (kind == JsonPull::Kind::Array) {
            p.begin_array();
            std::size_t n = 0;
            while (p.next_element()) {
                // With the two poll fields, a third element fails as "invalid length 3", and a
                // lone ["x"] fails below as "invalid length 1". The object {"status":"x"} is
                // accepted, because only there may a nullable field be missing.
                if (n >= spec.size()) p.fail("invalid length " + std::to_string(n + 1) + ", expected fewer elements in array");
                read_field(n++);
            }
            // The array form holds every field, nullable ones included.
            if (n < spec.size())
                p.fail("invalid length " + std::to_string(n) + ", expected struct " + std::string(name) + " with " +
                       std::to_string(spec.size()) + " elements");
        } else {
            const nlohmann::json v = p.read_value();
            p.fail("invalid type: " + rr::describe(v) + ", expected struct " + std::string(name));
        }
        p.finish();
    } catch (const Error& e) {
        fail_parse(e.what());
    }
    return values;
}

}  // namespace

KavriLinkResponse read_link_response(std::string_view json_text) {
    auto v = read_text_record(json_text, "KavriLinkResponse",
                              {{"code", false}, {"pollUrl", false}, {"expiresAt", false}});
    // None of the three fields is nullable, so a successful read has filled them all and they can
    // be dereferenced unchecked.
    return KavriLinkResponse{std::move(*v[0]), std::move(*v[1]), std::move(*v[2])};
}

KavriPollResponse read_poll_response(std::string_view json_text) {
    auto v = read_text_record(json_text, "KavriPollResponse", {{"status", false}, {"apiKey", true}});
    // apiKey is passed on as an optional, so a missing and a null key look the same to the caller.
    return KavriPollResponse{std::move(*v[0]), std::move(v[1])};
}

std::string to_json(const KavriLinkResponse& r) {
    JsonWriter w;
    w.begin_object();
    w.key("code").string(r.code);
    w.key("pollUrl").string(r.poll_url);
    w.key("expiresAt").string(r.expires_at);
    w.end_object();
    return std::move(w).take();
}

std::string to_json(const KavriPollResponse& r) {
    JsonWriter w;
    w.begin_object();
    w.key("status").string(r.status);
    w.key("apiKey");
    if (r.api_key) w.string(*r.api_key);
    else w.null();
    w.end_object();
    return std::move(w).take();
}

KavriLinkResponse kavri_link_device(const std::optional<std::string>& device_name) {
    const std::string base = kavri_base();
    // Without a name the body is {}; with one it is, for example, {"deviceName":"Desk"}. The name
    // is free text, so it is written as a JSON string rather than pasted in.
    std::string body = "{";
    if (device_name) {
        body += "\"deviceName\":";
        append_json_string(body, *device_name);
    }
    body += "}";
    CloudRequest req;
    req.method = "POST";
    req.url = base + "/api/auth/desktop/link";
    req.json_body = std::move(body);
    const CloudAnswer answer = send_cloud_request(req);
    KavriLinkResponse link = read_link_response(judge_answer(answer, Keyed::No, std::nullopt));
    // Normalised before the host check, so that the check judges the very address that will be
    // returned and polled.
    link.poll_url = normalize_kavri_poll_url(base, link.poll_url, link.code);
    if (!on_endpoint_host(base, link.poll_url)) {
        // Only the endpoint's own host is polled; its standard poll address serves instead.
        log::warn("[kavri] The link reply's poll address is not on the cloud address's host; using the standard one");
        link.poll_url = kavri_fallback_poll_url(base, link.code);
    }
    const std::string page = base + "/settings/devices?code=" + link.code;
    // The link already exists at this point, so a browser that does not open is only logged and
    // the caller still gets the code and poll address.
    try {
        open_in_browser(page);
    } catch (const std::exception& e) {
        std::string why = e.what();
        static constexpr std::string_view kPrefix = "Could not open browser: ";
        // Drops the lead-in that the log message below words for itself, leaving just the cause.
        if (why.starts_with(kPrefix)) why.erase(0, kPrefix.size());
        log::warn(fmt::format("[kavri] Could not open system browser: {}. User will need to visit {} manually.", why,
                              page));
    }
    return link;
}

namespace {

// The address identifies the question. A shared_future lets several callers read the one result,
// or receive the same exception.
struct InFlightPoll {
    std::string url;
    std::shared_future<KavriPollResponse> result;
};

// Guards g_poll, which is null exactly when the slot is free. g_poll_done is signalled each time
// the slot is emptied.
std::mutex g_poll_mutex;
std::condition_variable g_poll_done;
std::shared_ptr<InFlightPoll> g_poll;

// Runs with g_poll_mutex released, so other callers can join or queue while the request is under
// way.
KavriPollResponse poll_once(const std::string& poll_url) {
    CloudRequest req;
    req.url = poll_url;
    const CloudAnswer answer = send_cloud_request(req);
    return read_poll_response(judge_answer(answer, Keyed::No, std::nullopt));
}

}  // namespace

KavriPollResponse kavri_poll_link(const std::string& poll_url) {
    // The address came back from the page; only the endpoint's own host is asked.
    if (!on_endpoint_host(kavri_base(), poll_url)) {
        throw Error("Network error: the poll address is not on the cloud address's host");
    }
    std::unique_lock lock(g_poll_mutex);
    // The slot is examined afresh after each wake-up, since another waiter may have taken it
    // first. If X is being polled, a second caller for X shares that result, while a caller for Y
    // waits and then either takes the free slot or joins a Y poll that has just begun.
    for (;;) {
        if (!g_poll) break;
        if (g_poll->url == poll_url) {
            // The same question is already asked: share its answer.
            std::shared_future<KavriPollResponse> shared = g_poll->result;
            // Released before get() blocks, so waiting for the answer does not hold up others at
            // the mutex. The copied future stays valid after the slot is emptied.
            lock.unlock();
            return shared.get();
        }
        g_poll_done.wait(lock);
    }
    std::promise<KavriPollResponse> promise;
    auto mine = std::make_shared<InFlightPoll>(InFlightPoll{poll_url, promise.get_future().share()});
    // Set while the lock is still held, so no second caller can find the slot free and start
    // another request.
    g_poll = mine;
    lock.unlock();
    try {
        promise.set_value(poll_once(poll_url));
    } catch (...) {
        // The exception is stored instead of leaving the function here; otherwise the slot would
        // stay taken and callers with other addresses would wait forever.
        promise.set_exception(std::current_exception());
    }
    lock.lock();
    // Emptied only once the result is set. Answers are not kept: a later call with the same
    // address sends a new request.
    g_poll.reset();
    // Wakes every waiter, because several may want the same address and can then share one poll.
    g_poll_done.notify_all();
    lock.unlock();
    // The caller that sent the request reads its answer the same way as those who joined, so a
    // stored exception is rethrown here too.
    return mine->result.get();
}

}  // namespace qeb::sync
