// qeb-fake-cloud-service: the fake cloud service as a program, for manual and end-to-end runs.
//
//   qeb-fake-cloud-service [--key <k>] [--polls <n>] [--delay-ms <ms>]
//                          [--fail <METHOD>:<path>:<status>]... [--garbage <METHOD>:<path>]...
//                          [--log <file>]
//
// --fail answers every request to that route with the status and {"error":"scripted failure"}.
// --garbage answers it with 200 and a body that is not JSON.
// --log appends one JSON line per request received ({"method","path","query","bodySize"}; never
// headers or bodies, which carry the key), written within 50 ms of the request.
//
// Prints the port on the first line of standard output, then serves on 127.0.0.1 until its
// standard input is closed. Point the program at it with KAVRI_BASE_URL=http://127.0.0.1:<port>.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "fake_service/fake_cloud_service.hpp"

namespace {

struct Route {
    std::string method;
    std::string path;
    std::string rest;  // what follows the path's ":" (the status), or empty
};

// "<METHOD>:<path>[:<rest>]"; the path starts with "/" and holds no ":".
std::optional<Route> parse_route(const std::string& text, bool with_rest) {
    const auto first = text.find(':');
    if (first == std::string::npos || first == 0) return std::nullopt;
    Route r;
    r.method = text.substr(0, first);
    const auto second = text.find(':', first + 1);
    r.path = text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    if (second != std::string::npos) r.rest = text.substr(second + 1);
    if (r.path.empty() || r.path[0] != '/' || with_rest == r.rest.empty()) return std::nullopt;
    return r;
}

std::string json_text(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Appends the requests recorded since the last call to the log file.
void write_new_requests(const qeb::fake_cloud::FakeCloudService& service, std::size_t& written, std::ofstream& out) {
    const auto requests = service.requests();
    for (; written < requests.size(); ++written) {
        const auto& r = requests[written];
        out << "{\"method\":" << json_text(r.method) << ",\"path\":" << json_text(r.path)
            << ",\"query\":" << json_text(r.query) << ",\"bodySize\":" << r.body_size << "}\n";
    }
    out.flush();
}

int usage() {
    std::fprintf(stderr,
                 "usage: qeb-fake-cloud-service [--key <k>] [--polls <n>] [--delay-ms <ms>] "
                 "[--fail <METHOD>:<path>:<status>]... [--garbage <METHOD>:<path>]... [--log <file>]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    qeb::fake_cloud::FakeCloudService service;
    std::string log_path;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const char* value = argv[i + 1];
        if (flag == "--key")
            service.set_key(value);
        else if (flag == "--polls")
            service.set_polls_until_approved(std::atoi(value));
        else if (flag == "--delay-ms")
            service.set_delay(std::chrono::milliseconds(std::atoi(value)));
        else if (flag == "--log")
            log_path = value;
        else if (flag == "--fail") {
            auto route = parse_route(value, true);
            const int status = route ? std::atoi(route->rest.c_str()) : 0;
            if (!route || status < 100 || status > 599) return usage();
            service.script(route->method, route->path,
                           {qeb::fake_cloud::FakeReply::json(status, R"({"error":"scripted failure"})")});
        } else if (flag == "--garbage") {
            auto route = parse_route(value, false);
            if (!route) return usage();
            service.script(route->method, route->path,
                           {qeb::fake_cloud::FakeReply::text(200, "<html><body>Bad gateway</body></html>")});
        } else {
            return usage();
        }
    }
    if (argc % 2 == 0) return usage();

    std::atomic<bool> done{false};
    std::thread logger;
    if (!log_path.empty()) {
        logger = std::thread([&] {
            std::ofstream out(log_path, std::ios::app);
            std::size_t written = 0;
            while (!done.load()) {
                write_new_requests(service, written, out);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            write_new_requests(service, written, out);
        });
    }
    qeb::test_support::serve_until_stdin_closes(service.port());
    done = true;
    if (logger.joinable()) logger.join();
    return 0;
}
