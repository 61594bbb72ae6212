// Runs the file server alone, for the curl checks of file_server_test.sh:
//   qeb_file_server_tool <port|0> <token> <allowed origin> [--hog-descriptors]
// Prints "PORT <n>" once listening (or "BIND-FAILED <reason>") and serves until standard input
// closes. Logging follows QEB_DEBUG as in the program.
//
// With --hog-descriptors it then opens /dev/null until the process runs out of file descriptors
// (prints "HOGGED <count>"), so the server's accepts fail; a line "release" on standard input
// closes them again (prints "RELEASED").
#include <fcntl.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "core/log.hpp"
#include "shell/file_server.hpp"

int main(int argc, char** argv) {
    if (argc != 4 && !(argc == 5 && std::string(argv[4]) == "--hog-descriptors")) {
        std::cerr << "usage: qeb_file_server_tool <port> <token> <origin> [--hog-descriptors]\n";
        return 2;
    }
    qeb::log::init_from_env();
    qeb::shell::FileServer server({static_cast<std::uint16_t>(std::stoi(argv[1])), argv[2], argv[3]});
    server.start();
    if (auto port = server.wait_ready())
        std::cout << "PORT " << *port << std::endl;
    else
        std::cout << "BIND-FAILED " << server.bind_error() << std::endl;

    std::vector<int> hogged;
    if (argc == 5) {
        for (int i = 0; i < 100000; ++i) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) break;
            hogged.push_back(fd);
        }
        std::cout << "HOGGED " << hogged.size() << std::endl;
    }
    // The process runs on either way, as the program does.
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "release") {
            for (int fd : hogged) ::close(fd);
            hogged.clear();
            std::cout << "RELEASED" << std::endl;
        }
    }
    return 0;
}
