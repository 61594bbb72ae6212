// qeb-fake-ai-service: the fake AI service as a program, for manual runs and end-to-end tests.
//
//   qeb-fake-ai-service [--token <t>] [--polls <n>] [--delay-ms <ms>] [--fail-predictions <status>]
//                       [--llm-output <text>] [--llm-answer <needle>=<text>]...
//
// --fail-predictions: every speech-prediction creation is answered with that HTTP status and
// {"detail":"Invalid token."} (uploads and reads still work).
// --llm-output: every language-model prediction answers with this text (may be empty, or only
// white space, for a blank answer).
// --llm-answer: a language-model prediction whose system prompt contains <needle> answers with
// <text> instead (repeatable; the first matching rule wins). "\n" in a text stands for a line break.
//
// Prints the port on the first line of standard output, then serves on 127.0.0.1 until its
// standard input is closed (or it is killed). Point the program at it with
// QEB_AI_BASE_URL=http://127.0.0.1:<port>.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fake_service/fake_ai_service.hpp"

namespace {

// Shell arguments cannot easily carry line breaks; "\n" (backslash, n) stands for one.
std::string unescape_newlines(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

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
        else if (flag == "--llm-output")
            service.set_llm_output({unescape_newlines(value)});
        else if (flag == "--llm-answer" && std::string(value).find('=') != std::string::npos) {
            const std::string rule = value;
            const auto eq = rule.find('=');
            service.add_llm_answer(rule.substr(0, eq), unescape_newlines(rule.substr(eq + 1)));
        } else {
            std::fprintf(stderr,
                         "usage: qeb-fake-ai-service [--token <t>] [--polls <n>] [--delay-ms <ms>] "
                         "[--fail-predictions <status>] [--llm-output <text>] [--llm-answer <needle>=<text>]...\n");
            return 2;
        }
    }
    qeb::test_support::serve_until_stdin_closes(service.port());
    return 0;
}
