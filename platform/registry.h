// Machine-wide registry values (HKEY_LOCAL_MACHINE). Keys are written with
// backslashes, as in "Software\Microsoft\Windows\CurrentVersion\Run".
#pragma once

#include <string>

namespace plat {

// The whole data of a value (a trailing NUL byte may be part of it). False
// when the key cannot be opened or the value does not exist.
bool ReadRegistryValue(const std::string& key, const std::string& value,
                       std::string* data);

// True when the key can be opened for full access and the value was deleted.
bool DeleteRegistryValue(const std::string& key, const std::string& value);

// Sets a value, creating its key. Used by programs of the package and tests.
bool WriteRegistryValue(const std::string& key, const std::string& value,
                        const std::string& data);

}  // namespace plat
