/*
 * Derives the Run-key value name and its expected data from a user client path, then tests or
 * deletes that value; each function recomputes the name from the path it is given.
 */
#include "clients/autorun.h"

#include <cctype>

#include "platform/paths.h"
#include "platform/registry.h"

namespace {

std::string Lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::string AutorunValueName(const std::string& userClientPath) {
  const size_t sep = userClientPath.rfind(plat::kPathSep);
  std::string name =
      sep == std::string::npos ? userClientPath : userClientPath.substr(sep + 1);
  const std::string ending = ".exe";
  // Only a lowercase ".exe" is stripped: "UserClient.exe" gives "UserClient", while
  // "UserClient.EXE" keeps its ending.
  if (name.size() >= ending.size() &&
      name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
    name.resize(name.size() - ending.size());
  return name;
}

std::string AutorunData(const std::string& userClientPath) {
  return "\"" + userClientPath + "\" -autorun";
}

bool IsAutorunSet(const std::string& userClientPath) {
  std::string data;
  if (!plat::ReadRegistryValue(kAutorunKey, AutorunValueName(userClientPath), &data))
    return false;
  // String values are stored with their terminating NUL.
  if (!data.empty() && data.back() == '\0') data.pop_back();
  // Both sides are lowered, so stored data naming the same path in other letter case still counts
  // as set.
  return Lowered(data) == Lowered(AutorunData(userClientPath));
}

bool DeleteAutorun(const std::string& userClientPath) {
  return plat::DeleteRegistryValue(kAutorunKey, AutorunValueName(userClientPath));
}
