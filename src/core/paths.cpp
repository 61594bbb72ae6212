/*
 * Works out the application's folders from the environment and offers byte-level helpers for path
 * names and UTF-8 text. The stem and extension functions both take the last component first and
 * then split it at its last dot. Validation, lossy conversion and trimming all step through text
 * with utf8_step, which must report a length of at least one even for bad bytes, or the first two
 * would loop forever.
 */
#include "core/paths.hpp"

#include "core/error.hpp"
#include "core/utf8.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace qeb {

// Uses HOME alone: unlike shell_local_data_dir, it looks at neither XDG_DATA_HOME nor the password
// database.
std::filesystem::path qeb_app_data_dir() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || !is_valid_utf8(home)) throw Error("No HOME env");
    return std::filesystem::path(home) / ".local" / "share" / "QebII";
}

std::optional<std::string> last_component(std::string_view path) {
    // Walk the components from the end: empty ones (repeated or trailing "/") and "." are
    // skipped, as a path's normal form has neither; ".." or the root end the search with none.
    std::size_t end = path.size();
    // For "a/b/" the first round finds an empty piece after the last slash and moves end to 3; the
    // second finds "b". The test also keeps end - 1 from wrapping around at zero.
    while (end > 0) {
        std::size_t slash = path.rfind('/', end - 1);
        const std::size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
        const std::string_view comp = path.substr(begin, end - begin);
        if (comp == "..") return std::nullopt;
        if (!comp.empty() && comp != ".") return std::string(comp);
        if (slash == std::string_view::npos) break;
        end = slash;
    }
    return std::nullopt;
}

namespace {

// Splits a name at its last dot: {stem, extension}; no extension when there is no dot or the
// only dot opens the name.
std::pair<std::string, std::optional<std::string>> split_name(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    // A dot at position 0 marks a hidden name, not an extension. A trailing dot does split: "a."
    // gives the stem "a" and an empty extension, which is not the same as none.
    if (dot == std::string::npos || dot == 0) return {name, std::nullopt};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

}  // namespace

std::optional<std::string> file_stem(std::string_view path) {
    auto name = last_component(path);
    if (!name) return std::nullopt;
    return split_name(*name).first;
}

std::optional<std::string> file_extension(std::string_view path) {
    auto name = last_component(path);
    if (!name) return std::nullopt;
    auto ext = split_name(*name).second;
    // Only the extension is checked; file_stem hands back its bytes even when they are not valid
    // UTF-8.
    if (ext && !is_valid_utf8(*ext)) return std::nullopt;
    return ext;
}

bool is_valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const Utf8Step st = utf8_step(s, i);
        if (!st.valid) return false;
        i += st.len;
    }
    return true;
}

std::string lossy_utf8(std::string_view s) {
    std::string out;
    // Just a first estimate: one bad byte grows into the three bytes of U+FFFD.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const Utf8Step st = utf8_step(s, i);
        if (st.valid) out.append(s.data() + i, st.len);
        else out += "\xEF\xBF\xBD";
        i += st.len;
    }
    return out;
}

bool is_unicode_ws(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            // The range stops before U+200B, the zero-width space, which does not have the
            // White_Space property.
            return c >= 0x2000 && c <= 0x200A;
    }
}

// The result is a view into s, so the caller's text must outlive it. Text that is all whitespace
// is used up by the first loop and gives an empty view.
std::string_view trim_unicode_ws(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        const Utf8Step st = utf8_step(s, begin);
        if (!st.valid || !is_unicode_ws(st.cp)) break;
        begin += st.len;
    }
    // From the back: find the start of the last character by skipping continuation bytes.
    std::size_t end = s.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
        const Utf8Step st = utf8_step(s, start);
        // The decoded character must end exactly at end. In "a" followed by a stray A0 byte the
        // backward step lands on "a", whose length of 1 falls short of end, so trimming stops and
        // the stray byte stays.
        if (!st.valid || start + st.len != end || !is_unicode_ws(st.cp)) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::filesystem::path temp_dir() {
    const char* t = std::getenv("TMPDIR");
    if (t != nullptr && *t != '\0') return std::filesystem::path(t);
    return "/tmp";
}

namespace {

std::filesystem::path home_dir() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    // No HOME: the password database still knows the user's home folder.
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 with found left null when the user has no entry, so both are tested.
    // The entry's strings live in buf; the path returned here copies the folder name before buf is
    // destroyed.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && *found->pw_dir != '\0')
        return found->pw_dir;
    throw Error("No HOME env");
}

}  // namespace

std::filesystem::path shell_local_data_dir() {
    std::filesystem::path base;
    // A relative or empty XDG_DATA_HOME is ignored, as its first character is not a slash.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/')
        base = xdg;
    else
        base = home_dir() / ".local" / "share";
    return base / "com.qebii.app";
}

std::filesystem::path shell_log_dir() { return shell_local_data_dir() / "logs"; }

}  // namespace qeb
