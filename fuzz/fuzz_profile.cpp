// The settings and credentials reader (INI files read and written as the
// private-profile functions do): any file content reads without a fault, a
// value read is never longer than the buffer allows, numbers convert like
// atoi, and a value written into any file reads back as written.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_check.h"
#include "host/settings.h"
#include "platform/profile.h"

namespace {

const std::string& FilePath() {
  static const std::string path = [] {
    char dir[] = "/tmp/vndfuzz.XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    return std::string(dir) + "/VarnidoAPIServer.conf";
  }();
  return path;
}

void WriteFile(const std::string& path, const std::string& content) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) std::abort();
  std::fwrite(content.data(), 1, content.size(), file);
  std::fclose(file);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Values that the reader gives back as they were written: no blanks at either
// end (they are dropped) and not enclosed in a pair of quotes (one pair is).
bool ReadsBackAsWritten(const std::string& value) {
  if (value.empty()) return true;
  if (IsBlank(value.front()) || IsBlank(value.back())) return false;
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
    return false;
  return value.size() < 1024;
}

int Atoi(const std::string& text) {
  // The reference: the C library's conversion, kept to 32 bits.
  return static_cast<int>(static_cast<uint32_t>(std::strtoull(text.c_str(), nullptr, 10)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string section = input.ConsumeBool() ? "main" : input.ConsumeRandomLengthString(16);
  const std::string key =
      input.ConsumeBool() ? "ServerSecureKey" : input.ConsumeRandomLengthString(16);
  const std::string value = input.ConsumeRandomLengthString(64);
  const std::string content = input.ConsumeRemainingBytesAsString();
  const std::string& path = FilePath();
  WriteFile(path, content);

  for (size_t limit : {size_t{0}, size_t{1}, size_t{8}, size_t{1024}}) {
    const std::string read = plat::ReadProfileString(section, key, "dflt", limit, path);
    if (limit > 0 ? read.size() >= limit : !read.empty())
      FuzzFinding("value longer than its buffer", read, std::to_string(limit));
  }
  const std::string setting = ReadSetting(section, key, path);
  const std::string digits = setting.substr(0, 18);
  if (setting.find_first_not_of("0123456789") == std::string::npos && !setting.empty() &&
      ParseDecimal(digits) != Atoi(digits))
    FuzzFinding("decimal conversion", setting, std::to_string(Atoi(digits)));

  if (plat::WriteProfileValue(section, key, value, path) && ReadsBackAsWritten(value))
    ExpectSame(("written " + section + "/" + key + " in " + content).c_str(),
               plat::ReadProfileString(section, key, "", 1024, path), value);
  unlink(path.c_str());
  return 0;
}
