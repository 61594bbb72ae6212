#pragma once
// The split folder names use the one SipHash-1-3 of core.

#include "core/siphash.hpp"

namespace qeb::audio {

using qeb::siphash13;

}  // namespace qeb::audio
