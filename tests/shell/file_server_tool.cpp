// Runs the file server alone, for the curl checks of file_server_test.sh:
//   qeb_file_server_tool <port|0> <token> <allowed origin>
// Prints "PORT <n>" once listening (or "BIND-FAILED <reason>") and serves until standard input
// closes. Logging follows QEB_DEBUG as in the program.
#include <cstdio>
#include <iostream>
#include <string>

#include "core/log.hpp"
#include "shell/file_server.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: qeb_file_server_tool <port> <token> <origin>\n";
    return 2;
  }
  qeb::log::init_from_env();
  qeb::shell::FileServer server({static_cast<std::uint16_t>(std::stoi(argv[1])), argv[2], argv[3]});
  server.start();
  if (auto port = server.wait_ready()) std::cout << "PORT " << *port << std::endl;
  else std::cout << "BIND-FAILED " << server.bind_error() << std::endl;
  // The process runs on either way, as the program does.
  while (std::getchar() != EOF) {
  }
  return 0;
}
