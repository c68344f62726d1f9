/*
 * Windows versions of the system odds and ends.
 */
#include "platform/system.h"

#include <winsock2.h>
#include <windows.h>

namespace plat {

bool StartSocketLayer() {
  WSADATA data;
  // Asks for Winsock version 2.2.
  return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

bool IsOutOfDescriptors(int socket_error) {
  // WSAEMFILE is the process running out of sockets; WSAENOBUFS is the system running out of
  // buffer space.
  return socket_error == WSAEMFILE || socket_error == WSAENOBUFS;
}

bool ShutdownConnection(intptr_t socket) {
  return socket != static_cast<intptr_t>(INVALID_SOCKET) &&
         ::shutdown(static_cast<SOCKET>(socket), SD_BOTH) == 0;
}

// Sockets are not counted against a per-process descriptor limit here.
void RaiseOpenFileLimit() {}

// Fixed at 1048576, the large number given where no practical limit is set.
size_t OpenFileLimit() { return 1048576; }

void ShowBlockingNotice(const std::string& caption, const std::string& text) {
  ::MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK);
}

bool UtcTimeOf(int64_t seconds, std::tm* out) {
  const __time64_t t = seconds;
  // _gmtime64_s returns 0 on success.
  return ::_gmtime64_s(out, &t) == 0;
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
