// qeb-invoke --serve: one request per line in, one reply per line out, until end of input.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace {

using json = nlohmann::json;

TEST(QebInvokeServe, AnswersEveryRequestOnceByIdAndSurvivesBadLines) {
    const std::string dir = testing::TempDir() + "qeb_serve_" + std::to_string(getpid());
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
    const std::string sized = dir + "/five.txt";
    std::ofstream(sized) << "12345";
    const std::string requests = dir + "/requests.txt";
    {
        std::ofstream in(requests);
        in << R"({"id":1,"command":"get_file_size","args":{"filePath":")" << sized << "\"}}\n";
        in << R"({"id":2,"command":"ffprobe_audio","args":{"filePath":")" << dir << "/missing.wav\"}}\n";
        in << "not json at all\n";
        in << "\n";
        in << R"({"id":"x","command":"no_such_command"})" << "\n";
        in << R"({"id":4,"args":{}})" << "\n";
        in << R"({"id":5,"command":"get_file_size","args":{"filePath":5}})" << "\n";
        // Nested far deeper than any request (whole, and as the arguments of a well-formed
        // request): refused as unreadable, not a crash.
        in << std::string(100000, '[') << std::string(100000, ']') << "\n";
        in << R"({"id":6,"command":"get_file_size","args":)" << std::string(100000, '[')
           << std::string(100000, ']') << "}\n";
        in << R"([1,2])";  // last line without a line feed
    }
    const std::string cmd = "cd '" + dir + "' && env -u QEB_DEBUG HOME='" + dir + "' '" + QEB_INVOKE_PATH +
                            "' --serve < '" + requests + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    std::map<std::string, json> by_id;
    std::vector<json> anonymous;
    std::size_t start = 0;
    for (std::size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1) {
        const json line = json::parse(out.substr(start, nl - start));
        ASSERT_TRUE(line.contains("ok")) << line.dump();
        if (line["id"].is_null()) anonymous.push_back(line);
        else {
            EXPECT_EQ(by_id.count(line["id"].dump()), 0u) << "two replies for " << line["id"].dump();
            by_id[line["id"].dump()] = line;
        }
    }
    EXPECT_EQ(start, out.size()) << "output ends with a complete line";

    EXPECT_EQ(by_id["1"], json::parse(R"({"id":1,"ok":true,"value":5})"));
    EXPECT_FALSE(by_id["2"]["ok"].get<bool>());
    EXPECT_NE(by_id["2"]["error"].get<std::string>().find("missing.wav"), std::string::npos);
    EXPECT_EQ(by_id["\"x\""]["error"], "Command no_such_command not found");
    EXPECT_EQ(by_id["4"]["error"], "invalid request: missing `command`");
    EXPECT_NE(by_id["5"]["error"].get<std::string>().find("invalid args `filePath`"), std::string::npos);
    // The unreadable line, the two deeply nested ones and the array; the server read on past them.
    ASSERT_EQ(anonymous.size(), 4u);
    for (const auto& a : anonymous) EXPECT_EQ(a["error"], "invalid request: not a JSON object");
    // A bad line is never echoed back.
    EXPECT_EQ(out.find("not json at all"), std::string::npos);
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
