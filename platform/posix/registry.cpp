#include "platform/registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/paths.h"
#include "platform/posix/posix_util.h"

namespace plat {

namespace {

// HKEY_LOCAL_MACHINE is a folder; a key is a folder below it (one per
// backslash-separated part) and a value is a file in its key's folder whose
// bytes are the value's data.
bool IsFileName(const std::string& part) {
  return !part.empty() && part != "." && part != ".." &&
         part.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

// Empty when the key has no folder of its own: a part that is no file name
// (".", "..", a '/' in it), or nothing at all. Empty parts between
// backslashes are dropped.
std::string KeyFolder(const std::string& key) {
  std::string folder = SystemRoot() + "etc/varnido/registry/HKEY_LOCAL_MACHINE";
  size_t start = 0, parts = 0;
  while (start <= key.size()) {
    size_t end = key.find('\\', start);
    if (end == std::string::npos) end = key.size();
    std::string part = key.substr(start, end - start);
    if (!part.empty()) {
      if (!IsFileName(part)) return std::string();
      folder += "/" + part;
      ++parts;
    }
    start = end + 1;
  }
  return parts == 0 ? std::string() : folder;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The value's file in an existing key; empty when the key cannot be opened
// or the name is no file name.
std::string ValueFileOfExistingKey(const std::string& key,
                                   const std::string& value) {
  std::string folder = KeyFolder(key);
  if (folder.empty() || !IsFileName(value) || !IsFolder(folder))
    return std::string();
  return folder + "/" + value;
}

}  // namespace

bool ReadRegistryValue(const std::string& key, const std::string& value,
                       std::string* data) {
  std::string file = ValueFileOfExistingKey(key, value);
  struct stat st;
  if (file.empty() || ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  return posix::ReadWholeFile(file, data);
}

bool DeleteRegistryValue(const std::string& key, const std::string& value) {
  std::string file = ValueFileOfExistingKey(key, value);
  return !file.empty() && ::unlink(file.c_str()) == 0;
}

bool WriteRegistryValue(const std::string& key, const std::string& value,
                        const std::string& data) {
  std::string folder = KeyFolder(key);
  if (folder.empty() || !IsFileName(value)) {
    errno = EINVAL;
    return false;
  }
  return posix::MakeFolders(folder) &&
         posix::ReplaceFileContents(folder + "/" + value, data, 0644);
}

}  // namespace plat
