/*
 * Builds English texts for system error numbers and swaps in one fixed message when the disk is
 * full. The three io_error_message overloads narrow down to each other: an exception is reduced to
 * its code or its text, and a code to its text.
 */
#include "core/os_error.hpp"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <locale.h>
#include <string.h>

namespace qeb {
namespace {

// A "C" locale object made once; strerror_l on it gives English texts whatever LC_ALL says.
locale_t c_locale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

}  // namespace

const std::string_view kDiskFullText =
    "Not enough disk space. Processing many files uses temporary storage. Free space on your system "
    "drive (where temp files are stored) or try fewer files at once.";

std::string os_error_text(int err) {
    std::string desc;
    if (locale_t loc = c_locale()) {
        // Copied into desc at once, since a later strerror_l call may overwrite the returned text.
        desc = strerror_l(err, loc);
    } else {
        char buf[256];
        desc = strerror_r(err, buf, sizeof buf);  // GNU form returns the text
    }
    return desc + " (os error " + std::to_string(err) + ")";
}

OsError::OsError(int code) : Error(os_error_text(code)), code_(code) {}

std::string io_error_message(int err) {
    if (err == ENOSPC) return std::string(kDiskFullText);
    return io_error_message(os_error_text(err));
}

std::string io_error_message(std::string_view text) {
    if (text.find("No space left") != std::string_view::npos || text.find("no space left") != std::string_view::npos)
        return std::string(kDiskFullText);
    return std::string(text);
}

std::string io_error_message(const std::exception& e) {
    // The type is tested first, so an OsError is judged by its number and other exceptions by a
    // search of their wording.
    if (const auto* os = dynamic_cast<const OsError*>(&e)) return io_error_message(os->code());
    return io_error_message(std::string_view(e.what()));
}

}  // namespace qeb
