// qeb-fake-ai-service: the fake AI service as a program, for manual runs and end-to-end tests.
//
//   qeb-fake-ai-service [--token <t>] [--polls <n>] [--delay-ms <ms>] [--fail-predictions <status>]
//
// --fail-predictions: every speech-prediction creation is answered with that HTTP status and
// {"detail":"Invalid token."} (uploads and reads still work).
//
// Prints the port on the first line of standard output, then serves on 127.0.0.1 until its
// standard input is closed (or it is killed). Point the program at it with
// QEB_AI_BASE_URL=http://127.0.0.1:<port>.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fake_service/fake_ai_service.hpp"

int main(int argc, char** argv) {
    qeb::fake_ai::FakeAiService service;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const char* value = argv[i + 1];
        if (flag == "--token") service.expect_token(std::string(value));
        else if (flag == "--polls") service.set_polls_until_done(std::atoi(value));
        else if (flag == "--delay-ms") service.set_delay(std::chrono::milliseconds(std::atoi(value)));
        else if (flag == "--fail-predictions")
            service.script("POST", "/v1/predictions",
                           {qeb::fake_ai::FakeReply::json(std::atoi(value), R"({"detail":"Invalid token."})")});
        else {
            std::fprintf(stderr, "usage: qeb-fake-ai-service [--token <t>] [--polls <n>] [--delay-ms <ms>] "
                         "[--fail-predictions <status>]\n");
            return 2;
        }
    }
    qeb::test_support::serve_until_stdin_closes(service.port());
    return 0;
}
