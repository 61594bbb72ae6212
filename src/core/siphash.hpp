#pragma once
// SipHash-1-3 (one compression round, three finalisation rounds) with a 128-bit key. Used with
// the all-zero key wherever a name or id must be derived from text and stay the same in every
// process and every version of the program (split folders, cloud sync ids).

#include <cstdint>
#include <string_view>

namespace qeb {

std::uint64_t siphash13(std::string_view data, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

}  // namespace qeb
