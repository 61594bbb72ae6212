/*
 * Writes fixture files, looks up tools and has a Python script build archives; the void helpers
 * report failure with fatal gtest assertions, which end the helper but not the test that called
 * it.
 */
#include "packages/test_support.hpp"

#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace qeb::packages::testing {

void write_file(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(f.good()) << p;
}

bool have_tool(const std::string& name) {
    // The name goes into the shell line unquoted, so pass a plain program name or path.
    return run_process({"sh", "-c", "command -v " + name + " >/dev/null"}).exit_code == 0;
}

std::string python3() {
    return ::access("/usr/bin/python3", X_OK) == 0 ? std::string("/usr/bin/python3") : std::string("python3");
}

void craft_zip(const std::filesystem::path& out, const nlohmann::json& entries) {
    const nlohmann::json spec = {{"out", out.string()}, {"entries", entries}};
    const ProcessResult r =
        run_process({python3(), std::string(QEB_PACKAGES_TESTDATA) + "/craft_zip.py"}, spec.dump());
    ASSERT_EQ(r.exit_code, 0) << r.err;
}

}  // namespace qeb::packages::testing
