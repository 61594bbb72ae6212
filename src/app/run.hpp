#pragma once
// The program: scans the command line for package paths, builds the back end, the
// configuration (on its own 8 MiB thread) and the window, runs the set-up hook (file server,
// logging; the job manager is part of the back end) and the GTK loop until the window closes.
//
// The program takes no options, with one exception for end-to-end tests: "--automation" lets
// WebKitWebDriver drive it (and adds the test-only commands), and only together with it
// "--file-server-port=<n>" moves the file server off its fixed port.

namespace qeb::app {

// Returns the exit status: 101 when the configuration could not be built, 1 when the
// application could not be built or set up. After the window closes no command is taken any
// more; the process ends once the store and package writes under way have ended (at most a few
// seconds), without waiting for other background work.
int run(int argc, char** argv);

}  // namespace qeb::app
