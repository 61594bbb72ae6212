// qeb-fake-cloud-service: the fake cloud service as a program, for manual runs.
//
//   qeb-fake-cloud-service [--key <k>] [--polls <n>] [--delay-ms <ms>]
//
// Prints the port on the first line of standard output, then serves on 127.0.0.1 until its
// standard input is closed. Point the program at it with KAVRI_BASE_URL=http://127.0.0.1:<port>.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fake_service/fake_cloud_service.hpp"

int main(int argc, char** argv) {
    qeb::fake_cloud::FakeCloudService service;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const char* value = argv[i + 1];
        if (flag == "--key") service.set_key(value);
        else if (flag == "--polls") service.set_polls_until_approved(std::atoi(value));
        else if (flag == "--delay-ms") service.set_delay(std::chrono::milliseconds(std::atoi(value)));
        else {
            std::fprintf(stderr, "usage: qeb-fake-cloud-service [--key <k>] [--polls <n>] [--delay-ms <ms>]\n");
            return 2;
        }
    }
    qeb::test_support::serve_until_stdin_closes(service.port());
    return 0;
}
