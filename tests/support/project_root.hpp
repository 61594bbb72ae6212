#pragma once
// What most test folders need around the code under test: environment variables restored on
// scope exit, a fresh temporary folder, and a temporary project root that is the working
// directory with HOME and TMPDIR inside it (so the store's database is <root>/prisma/qeb.db and
// every data or temporary folder the code makes is private to the test).

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace qeb::test_support {

// Sets or removes environment variables; each is restored when the object goes.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);

private:
    void remember(const std::string& name);
    std::map<std::string, std::optional<std::string>> saved_;
};

// A new empty folder (canonical path) in the system temporary folder as it was when the tests
// started, removed with everything in it when the object goes.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "qeb-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A project root: package.json, pnpm-workspace.yaml, prisma/, home/ and tmp/. While the object
// lives it is the working directory, HOME is root/home and TMPDIR is root/tmp; the previous
// working directory and variables come back when it goes.
class ProjectRoot {
public:
    explicit ProjectRoot(const std::string& prefix = "qeb-project");
    ~ProjectRoot();
    ProjectRoot(const ProjectRoot&) = delete;
    ProjectRoot& operator=(const ProjectRoot&) = delete;

    const std::filesystem::path& path() const { return folder_.path(); }
    std::filesystem::path home() const { return path() / "home"; }
    std::filesystem::path tmp() const { return path() / "tmp"; }
    std::filesystem::path db_path() const { return path() / "prisma" / "qeb.db"; }

private:
    TempFolder folder_;
    ScopedEnv env_;
    std::filesystem::path previous_cwd_;
};

// The bytes of a file, or "" when it cannot be read.
std::string read_file(const std::filesystem::path& p);
// Writes the bytes, replacing the file.
void write_file(const std::filesystem::path& p, const std::string& bytes);

}  // namespace qeb::test_support
