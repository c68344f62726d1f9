// What the test helpers need from each system; defined once per system in
// test_util_posix.cpp and test_util_win32.cpp.
#pragma once

namespace testutil {

// Flags for send(): a peer that closes early must not end the test process
// with SIGPIPE where that signal exists.
extern const int kSendFlags;

}  // namespace testutil
