#include "platform/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/posix/posix_util.h"

namespace plat {

const char kPathSep = '/';

std::string SystemRoot() {
  const char* root = std::getenv("VND_SYSTEM_ROOT");
  std::string r = (root != nullptr && root[0] != '\0') ? root : "/";
  if (r.back() != '/') r += '/';
  return r;
}

std::string ProgramPath() { return posix::ReadLink("/proc/self/exe"); }

std::string LogFilePath() {
  return SystemRoot() + "var/log/VarnidoAPIServer.log";
}

std::string DebugMarkerPath() {
  return SystemRoot() + "etc/VarnidoAPIServer_EnableDebug";
}

bool PathExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool RemoveFile(const std::string& path) {
  return !path.empty() && ::unlink(path.c_str()) == 0;
}

}  // namespace plat
