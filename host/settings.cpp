#include "host/settings.h"

#include <cctype>
#include <cstdint>

#include "platform/paths.h"
#include "platform/profile.h"

namespace {
constexpr size_t kSettingSize = 1024;
constexpr const char* kConfFileName = "VarnidoAPIServer.conf";
}  // namespace

std::string GetModulePath() { return plat::ProgramPath(); }

const std::string& GetModuleDir() {
  // The path never changes while the process runs, so it is asked once.
  static const std::string dir = [] {
    const std::string path = GetModulePath();
    const size_t pos = path.rfind(plat::kPathSep);
    if (pos == std::string::npos || pos == 0) return std::string();
    return path.substr(0, pos + 1);
  }();
  return dir;
}

const std::string& GetConfPath() {
  static const std::string path =
      GetModuleDir().empty() ? std::string() : GetModuleDir() + kConfFileName;
  return path;
}

std::string ReadSetting(const std::string& section, const std::string& key,
                        const std::string& path) {
  return plat::ReadProfileString(section, key, "", kSettingSize, path);
}

int ParseDecimal(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  if (negative) value = 0u - value;
  return static_cast<int>(value);
}
