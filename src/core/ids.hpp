#pragma once

#include <string>

namespace qeb {

// A random (version 4) UUID, hyphenated lower case: "1b4e28ba-2fa1-4d2e-883f-0016d3cca427".
std::string new_uuid_v4();

}  // namespace qeb
