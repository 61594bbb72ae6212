// Runs the file server alone, for the curl checks of file_server_test.sh:
//   qeb_file_server_tool <port|0> <token> <allowed origin> [--referenced=FILE] [--hog-descriptors]
// Prints "PORT <n>" once listening (or "BIND-FAILED <reason>") and serves until standard input
// closes. Logging follows QEB_DEBUG as in the program. The served folders are the program's own
// (from HOME and TMPDIR); FILE stands in for the store: the paths transcripts name, one a line,
// read afresh whenever the server looks them up.
//
// With --hog-descriptors it then opens /dev/null until the process runs out of file descriptors
// (prints "HOGGED <count>"), so the server's accepts fail; a line "release" on standard input
// closes them again (prints "RELEASED").
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/log.hpp"
#include "shell/file_server.hpp"

int main(int argc, char** argv) {
    bool hog = false;
    std::string referenced;
    bool usage = argc < 4;
    for (int i = 4; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--hog-descriptors") hog = true;
        else if (a.rfind("--referenced=", 0) == 0) referenced = a.substr(13);
        else usage = true;
    }
    if (usage) {
        std::cerr << "usage: qeb_file_server_tool <port> <token> <origin> [--referenced=FILE] [--hog-descriptors]\n";
        return 2;
    }
    qeb::log::init_from_env();
    auto access = std::make_shared<qeb::shell::FileAccessGate>(qeb::shell::program_audio_folders(), [referenced] {
        std::vector<std::string> paths;
        std::ifstream in(referenced);
        for (std::string line; std::getline(in, line);) paths.push_back(line);
        return paths;
    });
    qeb::shell::FileServer server({static_cast<std::uint16_t>(std::stoi(argv[1])), argv[2], argv[3], access});
    if (auto port = server.start())
        std::cout << "PORT " << *port << std::endl;
    else
        std::cout << "BIND-FAILED " << server.bind_error() << std::endl;

    std::vector<int> hogged;
    if (hog) {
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
