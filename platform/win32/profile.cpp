/*
 * Maps the INI helpers onto the system's private-profile calls.
 */
#include "platform/profile.h"

#include <windows.h>

#include <vector>

namespace plat {

std::string ReadProfileString(const std::string& section, const std::string& key,
                              const std::string& def, size_t size,
                              const std::string& path) {
  // Size 0 returns empty without calling the system, which would have no room even for the
  // terminator.
  if (size == 0) return std::string();
  std::vector<char> buffer(size, '\0');
  DWORD length = ::GetPrivateProfileStringA(section.c_str(), key.c_str(), def.c_str(),
                                            buffer.data(), static_cast<DWORD>(size),
                                            path.c_str());
  // length counts the copied characters without the NUL, so with size 4 a stored value of hello
  // comes back as hel.
  return std::string(buffer.data(), length);
}

bool WriteProfileValue(const std::string& section, const std::string& key,
                       const std::string& value, const std::string& path) {
  return !path.empty() && ::WritePrivateProfileStringA(section.c_str(), key.c_str(),
                                                       value.c_str(), path.c_str());
}

}  // namespace plat
