// The file server's port: its usual one when free, else a free loopback port, which the Host check
// then follows. (The HTTP behaviour as a whole is checked with curl in file_server_test.sh.)
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "shell/file_server.hpp"

namespace qeb::shell {
namespace {

namespace fs = std::filesystem;

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// Listens on 127.0.0.1:port; -1 when that fails (then someone else holds it, which is as good).
int hold_port(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in addr = loopback(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool port_taken(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in addr = loopback(port);
    const bool taken = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return taken;
}

// The status line of one GET with the given Host header.
std::string get_status(std::uint16_t port, const std::string& target, const std::string& host) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in addr = loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return "no connection";
    }
    const std::string req = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
    (void)!::write(fd, req.data(), req.size());
    std::string reply;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return reply.substr(0, reply.find("\r\n"));
}

TEST(FileServerPort, FallsBackToAFreePortWhenItsOwnIsTaken) {
    const fs::path dir = fs::path(testing::TempDir()) / ("qeb_file_server_port_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "a.mp3") << "ID3 audio";
    const std::string token(64, 'f');
    const std::string target = "/files?path=" + (dir / "a.mp3").string() + "&token=" + token;

    const int held = hold_port(kFileServerPort);
    ASSERT_TRUE(held >= 0 || port_taken(kFileServerPort));

    FileServer server({kFileServerPort, token, "qeb://localhost",
                       std::make_shared<FileAccessGate>(FileAccessFolders{{dir}, {}}, nullptr)});
    const auto port = server.start();
    ASSERT_TRUE(port.has_value()) << server.bind_error();
    EXPECT_NE(*port, kFileServerPort);
    EXPECT_EQ(server.wait_ready(), port);
    EXPECT_EQ(server.bind_error(), "");

    EXPECT_EQ(get_status(*port, target, "127.0.0.1:" + std::to_string(*port)), "HTTP/1.1 200 OK");
    EXPECT_EQ(get_status(*port, target, "localhost:" + std::to_string(*port)), "HTTP/1.1 200 OK");
    // Host names the port the page was told about, which is the one bound.
    EXPECT_EQ(get_status(*port, target, "127.0.0.1:" + std::to_string(kFileServerPort)), "HTTP/1.1 403 Forbidden");

    if (held >= 0) ::close(held);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace qeb::shell
