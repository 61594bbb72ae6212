#pragma once
// Small fixtures for the core tests: environment variables restored on scope exit, and a fresh
// temporary folder removed afterwards.

#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>

namespace qeb::test {

class ScopedEnv {
public:
    // value == nullopt unsets the variable for the scope.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

inline bool newlocale_ok(const char* name) {
    locale_t l = ::newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
    if (l == static_cast<locale_t>(0)) return false;
    ::freelocale(l);
    return true;
}

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qeb-core-test-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Makes a German UTF-8 locale available to setlocale, compiling it into a private folder (LOCPATH)
// when the system has none installed. Returns its name, or nullopt when it cannot be had.
inline std::optional<std::string> german_locale() {
    static const std::optional<std::string> name = []() -> std::optional<std::string> {
        const char* wanted = "de_DE.UTF-8";
        if (newlocale_ok(wanted)) return wanted;
        static TempDir dir;
        const std::string cmd = "localedef -i de_DE -f UTF-8 '" + (dir.path() / wanted).string() + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) return std::nullopt;
        ::setenv("LOCPATH", dir.path().c_str(), 1);
        if (newlocale_ok(wanted)) return wanted;
        return std::nullopt;
    }();
    return name;
}

}  // namespace qeb::test
