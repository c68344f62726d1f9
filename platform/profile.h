// Private-profile (INI) files.
#pragma once

#include <cstddef>
#include <string>

namespace plat {

// Reads key of section from the file. Section and key names are compared
// without regard to ASCII case, the first match wins, blanks around the value
// and one pair of enclosing quotes are dropped. A missing file, section or
// key gives `def`. The result keeps at most size - 1 bytes (size 0: empty).
std::string ReadProfileString(const std::string& section,
                              const std::string& key, const std::string& def,
                              size_t size, const std::string& path);

// Writes key=value into section: an existing key is replaced in place, a
// missing key goes to the end of its section, a missing section to the end of
// the file; every other line stays. Creates a missing file, not a missing
// folder. False when the file could not be written.
bool WriteProfileValue(const std::string& section, const std::string& key,
                        const std::string& value, const std::string& path);

}  // namespace plat
