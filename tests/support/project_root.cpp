/*
 * Prepares the process-wide state a test runs in and puts it back through destructors. ProjectRoot
 * builds its files inside a TempFolder, changes the working directory and sets its variables
 * through ScopedEnv. Both the directory and the environment belong to the whole process, so
 * overlapping roots must end in reverse order of creation.
 */
#include "support/project_root.hpp"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace qeb::test_support {

namespace fs = std::filesystem;

namespace {
// Taken before any test points TMPDIR into a folder of its own, so temporary folders made later
// (shared fixtures included) never land inside one test's folder.
const fs::path kTestTempBase = fs::temp_directory_path();
}  // namespace

ScopedEnv::~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

void ScopedEnv::remember(const std::string& name) {
    // Only the first change saves a value; a later one would save what the test itself had set.
    if (saved_.count(name)) return;
    const char* old = std::getenv(name.c_str());
    // nullopt records a variable that was not set, so it is removed again rather than restored as
    // empty.
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
}

TempFolder::TempFolder(const std::string& prefix) {
    std::string tmpl = (kTestTempBase / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the X's in tmpl itself, so the string holds the real path afterwards.
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + tmpl);
    path_ = fs::canonical(tmpl);
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // The error_code form does not throw for a failed removal, which matters in a destructor.
    fs::remove_all(path_, ec);
}

ProjectRoot::ProjectRoot(const std::string& prefix) : folder_(prefix) {
    write_file(path() / "package.json", "{}\n");
    write_file(path() / "pnpm-workspace.yaml", "packages: []\n");
    fs::create_directory(path() / "prisma");
    fs::create_directory(home());
    fs::create_directory(tmp());
    previous_cwd_ = fs::current_path();
    fs::current_path(path());
    env_.set("HOME", home().string());
    env_.set("TMPDIR", tmp().string());
}

ProjectRoot::~ProjectRoot() {
    std::error_code ec;
    // Runs before the members are destroyed, so the process has left the folder when folder_
    // removes it.
    fs::current_path(previous_cwd_, ec);
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Catches a failed open as well, for example when the parent folder is missing.
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

}  // namespace qeb::test_support
