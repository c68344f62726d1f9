/*
 * Reads, deletes and writes values under HKEY_LOCAL_MACHINE, each call opening the key afresh and
 * closing it through ScopedKey.
 */
#include "platform/registry.h"

#include <windows.h>

#include <vector>

#include "platform/win32/win32_util.h"

namespace plat {

using win32::ScopedKey;

bool ReadRegistryValue(const std::string& key, const std::string& value,
                       std::string* data) {
  ScopedKey opened;
  if (::RegOpenKeyA(HKEY_LOCAL_MACHINE, key.c_str(), opened.receive()) != ERROR_SUCCESS)
    return false;
  // 512 bytes first; when the data is longer, once more with the size the
  // system reported.
  std::vector<BYTE> buffer(512);
  DWORD size = static_cast<DWORD>(buffer.size());
  LONG result = ::RegQueryValueExA(opened.get(), value.c_str(), nullptr, nullptr,
                                   buffer.data(), &size);
  // On ERROR_MORE_DATA, size holds the byte count needed: a 700-byte value fails in 512 bytes, the
  // buffer grows to 700, and the second query fills it.
  if (result == ERROR_MORE_DATA) {
    buffer.resize(size);
    result = ::RegQueryValueExA(opened.get(), value.c_str(), nullptr, nullptr,
                                buffer.data(), &size);
  }
  if (result != ERROR_SUCCESS) return false;
  // size is now the byte count actually returned, so string data keeps its stored NUL.
  data->assign(reinterpret_cast<const char*>(buffer.data()), size);
  return true;
}

bool DeleteRegistryValue(const std::string& key, const std::string& value) {
  ScopedKey opened;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS,
                      opened.receive()) != ERROR_SUCCESS)
    return false;
  return ::RegDeleteValueA(opened.get(), value.c_str()) == ERROR_SUCCESS;
}

bool WriteRegistryValue(const std::string& key, const std::string& value,
                        const std::string& data) {
  ScopedKey opened;
  // An empty key is refused before RegCreateKeyExA is reached. The stored size is data.size() + 1,
  // so abc is written as 4 bytes and ReadRegistryValue gives it back as abc followed by a NUL.
  if (key.empty() ||
      ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                        nullptr, opened.receive(), nullptr) != ERROR_SUCCESS)
    return false;
  // A string value is stored with its terminating NUL, as programs write it.
  return ::RegSetValueExA(opened.get(), value.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>(data.size() + 1)) == ERROR_SUCCESS;
}

}  // namespace plat
