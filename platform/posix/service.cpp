#include "platform/service.h"
#include "platform/service_setup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/paths.h"
#include "platform/posix/posix_util.h"

namespace plat {

namespace {

// The service manager is a folder with one file per installed service,
// holding the service's state as decimal text.
std::string ServicesFolder() { return SystemRoot() + "etc/varnido/services"; }

// Empty for names that are no file name of that folder.
std::string ServiceFile(const std::string& name) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
    return std::string();
  return ServicesFolder() + "/" + name;
}

}  // namespace

bool CanOpenServiceManager() {
  std::string folder = ServicesFolder();
  struct stat st;
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::access(folder.c_str(), W_OK) == 0;
}

bool ServiceInstalled(const std::string& name) {
  std::string file = ServiceFile(name);
  struct stat st;
  return !file.empty() && ::stat(file.c_str(), &st) == 0 &&
         S_ISREG(st.st_mode);
}

bool QueryServiceState(const std::string& name, uint32_t* state) {
  std::string file = ServiceFile(name);
  std::string text;
  if (file.empty() || !posix::ReadWholeFile(file, &text)) return false;
  // Decimal digits, with blanks or a line end around them at most.
  size_t begin = text.find_first_not_of(" \t\r\n");
  size_t end = text.find_last_not_of(" \t\r\n");
  if (begin == std::string::npos) return false;
  uint64_t value = 0;
  for (size_t i = begin; i <= end; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    if (value > UINT32_MAX) return false;
  }
  *state = static_cast<uint32_t>(value);
  return true;
}

bool SetServiceState(const std::string& name, uint32_t state) {
  std::string file = ServiceFile(name);
  if (file.empty()) {
    errno = EINVAL;
    return false;
  }
  return posix::MakeFolders(ServicesFolder()) &&
         posix::ReplaceFileContents(file, std::to_string(state), 0644);
}

bool RemoveService(const std::string& name) {
  std::string file = ServiceFile(name);
  return !file.empty() && ::unlink(file.c_str()) == 0;
}

// Services here are files written by their managing program.
bool ServeStandinService(const std::string&) { return false; }

}  // namespace plat
