#pragma once
// A memory input stream whose asynchronous reads answer at idle priority. The web view reads a
// response of the app scheme a few kilobytes at a time on the window's thread, each read
// answered on the next turn of the loop: for a reply of megabytes, hundreds of turns in a row at
// default priority, and the window draws no frame of the page until they end (its drawing runs
// at a lower priority). Answered at idle priority, the reads give way to drawing and to the
// page's own messages.

#include <gio/gio.h>

namespace qeb::shell {

/// A stream over `bytes` (referenced, not copied).
GInputStream* yielding_stream_new(GBytes* bytes);

}  // namespace qeb::shell
