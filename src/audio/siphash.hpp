#pragma once
// SipHash-1-3 (one compression round, three finalisation rounds) with a 128-bit key. Used with
// the all-zero key to name a source file's split folder, so the names stay the same from one
// version of the program to the next.

#include <cstdint>
#include <string_view>

namespace qeb::audio {

std::uint64_t siphash13(std::string_view data, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

}  // namespace qeb::audio
