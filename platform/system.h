// Odds and ends of the system: the socket layer, the blocking notice, the
// local clock.
#pragma once

#include <string>

namespace plat {

// Starts the system's socket layer. False when it cannot be started.
bool StartSocketLayer();

// Shows a notice with one OK button and waits until it is dismissed.
void ShowBlockingNotice(const std::string& caption, const std::string& text);

struct LocalTime {
  unsigned hour = 0, minute = 0, second = 0, millisecond = 0;
};
LocalTime NowLocal();

}  // namespace plat
