#pragma once
// Shows a web page in the system web browser.

#include <chrono>
#include <string_view>

namespace qeb::sync {

// How long the opener waits for the launcher to finish before it counts the page as shown.
// Some launchers run the browser in the foreground and only exit when it closes; the window
// must not wait for that.
inline constexpr std::chrono::milliseconds kLauncherWait{3000};

// Hands `url` to xdg-open (found through PATH; then gio, gnome-open, kde-open when it cannot
// be started), with the URL as its only argument and no shell. Only http:// and https://
// addresses are opened. Fails with "Could not open browser: {}" when the address is refused,
// no launcher can be started, or the launcher exits with a failure within kLauncherWait; a
// launcher still running then counts as success and is reaped in the background.
void open_in_browser(std::string_view url);

}  // namespace qeb::sync
