#include "platform/win32/win32_util.h"

namespace plat {
namespace win32 {

void ScopedHandle::reset(HANDLE handle) {
  if (valid()) {
    // The last error is kept, so a caller reading GetLastError after a failed call sees that
    // call's error.
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle_);
    ::SetLastError(error);
  }
  handle_ = handle;
}

std::string FolderOf(const std::string& path) {
  const size_t sep = path.find_last_of("\\/");
  // C:\a\b.exe gives C:\a\.
  return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

}  // namespace win32
}  // namespace plat
