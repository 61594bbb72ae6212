#pragma once
// Operating-system error texts, always in English whatever the process locale says (GTK sets the
// locale from the environment, which would otherwise translate strerror).

#include "core/error.hpp"

#include <string>
#include <string_view>

namespace qeb {

// "{description} (os error {n})", e.g. "No such file or directory (os error 2)".
std::string os_error_text(int err);

// A failure carrying an OS error number; what() is os_error_text(code).
class OsError : public Error {
public:
    explicit OsError(int code);
    int code() const noexcept { return code_; }

private:
    int code_;
};

// The fixed text shown for a full disk (158 characters).
extern const std::string_view kDiskFullText;

// Text for a file-system failure: the disk-full text for ENOSPC, otherwise os_error_text(err).
std::string io_error_message(int err);
// Text for a failure known only by its text (a wrapped error): the disk-full text when it
// contains "No space left" or "no space left" (case-sensitive), otherwise the text unchanged.
std::string io_error_message(std::string_view text);
// For an OsError: by its code; for any other exception: by its what().
std::string io_error_message(const std::exception& e);

}  // namespace qeb
