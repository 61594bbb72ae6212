/*
 * Makes random ids with libuuid and checks that an id can serve as one folder name.
 */
#include "core/ids.hpp"

#include <uuid/uuid.h>

namespace qeb {

std::string new_uuid_v4() {
    uuid_t u;
    uuid_generate_random(u);
    // 36 characters plus the NUL that uuid_unparse_lower adds.
    char text[37];
    uuid_unparse_lower(u, text);
    return std::string(text, 36);
}

bool is_plain_transcript_id(std::string_view id) {
    return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos &&
           id.find('\0') == std::string_view::npos;
}

}  // namespace qeb
