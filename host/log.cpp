/*
 * Decides on the first WriteLog call, by whether the debug marker file opens, whether logging is
 * on, and keeps that in g_logState; each later line is formatted into a fixed buffer and appended
 * with a thread-id and local-time prefix, the file being opened and closed for each line.
 * CLogRateLimit and EscapeForLog are separate helpers that callers use with it.
 */
#include "host/log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/paths.h"
#include "platform/process.h"
#include "platform/system.h"

namespace {

enum class LogState { kUndecided, kOff, kOn };
LogState g_logState = LogState::kUndecided;

constexpr const char* kFallbackLogName = "VarnidoAPIServer.log";

FILE* OpenPrivateLog(const std::string& path) {
  if (!plat::MakeFilePrivate(path)) return nullptr;
  return std::fopen(path.c_str(), "a+");
}

}  // namespace

void WriteLog(const char* format, ...) {
  if (g_logState == LogState::kUndecided) {
    FILE* marker = std::fopen(plat::DebugMarkerPath().c_str(), "r");
    g_logState = marker ? LogState::kOn : LogState::kOff;
    if (marker) std::fclose(marker);
  }
  if (g_logState != LogState::kOn) return;

  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  message[sizeof message - 1] = '\0';

  // Opened and closed for every line, so the log can be moved or deleted
  // while the server runs. It holds what callers sent (rejected values, the
  // look-up address with its codes): readable by its owner only.
  FILE* log = OpenPrivateLog(plat::LogFilePath());
  // The fallback name has no directory, so that file lands in the current working directory.
  if (!log) log = OpenPrivateLog(kFallbackLogName);
  if (!log) return;
  const plat::LocalTime now = plat::NowLocal();
  std::fprintf(log, "(%.8X)%02u:%02u:%02u.%03u: ", plat::CurrentThreadId(),
               now.hour, now.minute, now.second, now.millisecond);
  std::fputs(message, log);
  std::fflush(log);
  std::fclose(log);
}

void ResetLogStateForTesting() { g_logState = LogState::kUndecided; }

bool CLogRateLimit::Allow(unsigned* heldBack) {
  const auto now = std::chrono::steady_clock::now();
  // A new window starts when nothing was let through in the current one or its period has passed;
  // with burst 3, a fourth line within the period is refused and counted in m_nHeldBack, and the
  // next line allowed reports that count and resets it.
  if (m_nInWindow == 0 || now - m_WindowStart >= m_Period) {
    m_WindowStart = now;
    m_nInWindow = 0;
  }
  if (m_nInWindow >= m_nBurst) {
    ++m_nHeldBack;
    return false;
  }
  ++m_nInWindow;
  if (heldBack) *heldBack = m_nHeldBack;
  m_nHeldBack = 0;
  return true;
}

std::string EscapeForLog(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Bytes from 0x80 up pass unchanged; only the C0 controls and DEL become \xHH.
        if (u < 0x20 || u == 0x7f) {
          out += "\\x";
          out += kHex[u >> 4];
          out += kHex[u & 0xf];
        } else {
          out += c;
        }
    }
  }
  return out;
}
