// The diagnostic log.
#pragma once

#include <chrono>
#include <string>

// Appends one line "(TTTTTTTT)HH:MM:SS.mmm: " + message to the log when
// logging is on; returns at once when it is off. Logging is decided once, at
// the first call: on exactly when the debug marker file exists then. The
// message supplies its own line end and is cut to 1023 bytes. Failures are
// silent: a line that can be written nowhere is lost.
void WriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Forgets the decision of the first call, so that tests can decide again.
void ResetLogStateForTesting();

// Keeps a kind of log line from flooding the log: at most `burst` lines per
// period; the lines held back are counted and can be reported with the next
// line let through.
class CLogRateLimit {
 public:
  CLogRateLimit(unsigned burst, std::chrono::steady_clock::duration period)
      : m_nBurst(burst), m_Period(period) {}
  // True when a line may be written now; *heldBack then tells how many were
  // held back since the last line written.
  bool Allow(unsigned* heldBack);

 private:
  unsigned m_nBurst;
  std::chrono::steady_clock::duration m_Period;
  std::chrono::steady_clock::time_point m_WindowStart{};
  unsigned m_nInWindow = 0;
  unsigned m_nHeldBack = 0;
};

// A caller's text made safe for one log line: control characters and the
// backslash are written as escapes (\n, \r, \t, \\, \xHH), so a value cannot
// end the line or forge another.
std::string EscapeForLog(const std::string& text);
