// Odds and ends of the system: the socket layer, the blocking notice, the
// local clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace plat {

// Starts the system's socket layer. False when it cannot be started.
bool StartSocketLayer();

// Shows a notice with one OK button and waits until it is dismissed.
void ShowBlockingNotice(const std::string& caption, const std::string& text);

// True when a socket error (as the socket layer reports it) means the process
// or the system has run out of descriptors or buffers: accepting more
// connections cannot succeed until some are closed.
bool IsOutOfDescriptors(int socket_error);

// Shuts a connected socket down in both directions, without closing it: its
// owner sees the end of the connection and closes it in its own time.
bool ShutdownConnection(intptr_t socket);

// Raises this process's limit of open descriptors as far as it may go.
void RaiseOpenFileLimit();

// How many descriptors this process may have open (a large number where
// the system sets no practical limit).
size_t OpenFileLimit();

// The UTC calendar parts of a time in seconds since 1970-01-01 00:00:00 UTC,
// as the C library's gmtime gives them. False when the system cannot
// convert it.
bool UtcTimeOf(int64_t seconds, std::tm* out);

struct LocalTime {
  unsigned hour = 0, minute = 0, second = 0, millisecond = 0;
};
LocalTime NowLocal();

}  // namespace plat
