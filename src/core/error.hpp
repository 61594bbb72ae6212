#pragma once
// The one failure type of the back end. Its what() is the exact text the user sees: command
// handlers throw it and the bridge hands what() to the page unchanged, so never prefix it.

#include <stdexcept>
#include <string>

namespace qeb {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
    explicit Error(const char* message) : std::runtime_error(message) {}
};

}  // namespace qeb
