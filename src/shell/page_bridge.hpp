#pragma once
// The page-side bridge script (page_bridge.js), compiled into the program.

#include <string>
#include <string_view>

namespace qeb::shell {

// The script as a function expression; page_bridge_user_script() appends its call.
std::string_view page_bridge_source();

// The complete user script for one run: the function applied to this run's settings
// (`args_url`: where large arguments are posted, see args_upload.hpp).
std::string page_bridge_user_script(std::string_view invoke_key, std::string_view file_server_token,
                                    std::string_view file_server_url, std::string_view args_url);

}  // namespace qeb::shell
