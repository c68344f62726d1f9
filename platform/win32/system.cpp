#include "platform/system.h"

#include <winsock2.h>
#include <windows.h>

namespace plat {

bool StartSocketLayer() {
  WSADATA data;
  return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

bool IsOutOfDescriptors(int socket_error) {
  return socket_error == WSAEMFILE || socket_error == WSAENOBUFS;
}

bool ShutdownConnection(intptr_t socket) {
  return socket != static_cast<intptr_t>(INVALID_SOCKET) &&
         ::shutdown(static_cast<SOCKET>(socket), SD_BOTH) == 0;
}

// Sockets are not counted against a per-process descriptor limit here.
void RaiseOpenFileLimit() {}

size_t OpenFileLimit() { return 1048576; }

void ShowBlockingNotice(const std::string& caption, const std::string& text) {
  ::MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK);
}

bool UtcTimeOf(int64_t seconds, UtcTime* out) {
  // FILETIME counts 100 ns steps since 1601-01-01.
  constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
  if (seconds < -kSecondsFrom1601To1970 || seconds > INT64_MAX / 10000000 - kSecondsFrom1601To1970)
    return false;
  const uint64_t ticks = static_cast<uint64_t>(seconds + kSecondsFrom1601To1970) * 10000000u;
  FILETIME file;
  file.dwLowDateTime = static_cast<DWORD>(ticks);
  file.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  SYSTEMTIME parts;
  if (!::FileTimeToSystemTime(&file, &parts)) return false;
  out->year = parts.wYear;
  out->month = parts.wMonth;
  out->day = parts.wDay;
  out->weekday = parts.wDayOfWeek;
  out->hour = parts.wHour;
  out->minute = parts.wMinute;
  out->second = parts.wSecond;
  return true;
}

LocalTime NowLocal() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  LocalTime local;
  local.hour = now.wHour;
  local.minute = now.wMinute;
  local.second = now.wSecond;
  local.millisecond = now.wMilliseconds;
  return local;
}

}  // namespace plat
