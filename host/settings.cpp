/*
 * Finds the program directory once from the executable's path, and the settings file beside it;
 * reads INI values through the platform profile reader; converts decimal text with wrap-around or
 * with clamping; and classifies the shared secret. ReadServerSecret first checks that the file
 * exists, then that it reads as byte text, and only then reads the key, with a line break as
 * default so that a missing key differs from an empty one.
 */
#include "host/settings.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <system_error>

#include <filesystem>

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
    // With '/' as separator, "/opt/v/VarnidoAPIServer" gives "/opt/v/"; a separator found only at
    // position 0 gives an empty directory, not the root.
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

int ParseDecimalClamped(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  // A negative number may reach 2147483648 so that -value gives INT_MIN; the check after each
  // digit keeps value at or below that bound before the next multiply, so the 64-bit value never
  // overflows, and "99999999999" stops at INT_MAX.
  const int64_t limit = negative ? -static_cast<int64_t>(INT_MIN) : INT_MAX;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value >= limit) {
      value = limit;
      break;
    }
  }
  return static_cast<int>(negative ? -value : value);
}

namespace {

constexpr const char* kSecretKey = "ServerSecureKey";
// No value can hold a line break, so this default tells a missing key from
// an empty one.
constexpr const char* kAbsent = "\n";

// Why the file cannot be read as the settings text; empty when it can.
std::string WhyNotText(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  // status follows links: a directory, a dangling link or a failed query all count as not a
  // regular file.
  if (error || !std::filesystem::is_regular_file(status)) return "is not a regular file";
  std::ifstream file(path, std::ios::binary);
  if (!file) return "cannot be read";
  const std::string bytes((std::istreambuf_iterator<char>(file)),
                          std::istreambuf_iterator<char>());
  if (file.bad()) return "cannot be read";
  const bool utf16Mark =
      bytes.size() >= 2 && ((bytes[0] == '\xff' && bytes[1] == '\xfe') ||
                            (bytes[0] == '\xfe' && bytes[1] == '\xff'));
  if (utf16Mark || bytes.find('\0') != std::string::npos)
    return "is not text (NUL bytes or UTF-16)";
  return std::string();
}

}  // namespace

ServerSecret ReadServerSecret(const std::string& path) {
  ServerSecret result;
  std::error_code error;
  // symlink_status does not follow the link, so a dangling link counts as existing and is then
  // refused by WhyNotText instead of opening the keys; an empty path counts as missing.
  const bool exists =
      !path.empty() && std::filesystem::exists(std::filesystem::symlink_status(path, error));
  if (!exists) {
    result.kind = ServerSecret::kOpen;
    result.why = "No settings file " + path +
                 ": the secret is empty, every session key is accepted";
    return result;
  }
  std::string why = WhyNotText(path);
  if (why.empty()) {
    const std::string value =
        plat::ReadProfileString(kSettingsSection, kSecretKey, kAbsent, kSettingSize, path);
    if (value == kAbsent) {
      why = "has no ServerSecureKey";
    } else if (value.empty()) {
      result.kind = ServerSecret::kOpen;
      result.why = "ServerSecureKey is empty in " + path + ": every session key is accepted";
      return result;
    } else {
      result.kind = ServerSecret::kSecret;
      result.secret = value;
      return result;
    }
  }
  // Reached when the file does not read as text or the key is absent.
  result.kind = ServerSecret::kRefused;
  result.why = "Settings file " + path + " " + why + ": every session key is refused";
  return result;
}
