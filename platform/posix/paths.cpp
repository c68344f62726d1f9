/*
 * Gives the POSIX paths used by the platform layer. Every machine-wide path is built on
 * SystemRoot, so one environment variable moves all of them. The program's own path comes from the
 * /proc/self/exe link.
 */
#include "platform/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/posix/posix_util.h"

namespace plat {

const char kPathSep = '/';

std::string SystemRoot() {
  const char* root = std::getenv("VND_SYSTEM_ROOT");
  // If the variable is unset or empty, the root is "/". A value like "/tmp/x" gets a trailing
  // slash and becomes "/tmp/x/".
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
  // lstat does not follow links, so a dangling symbolic link still counts as an entry.
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool MakeFilePrivate(const std::string& path) {
  if (path.empty()) return false;
  // Created 0600 in the same step, so the file is never readable by others,
  // whatever the umask. O_NONBLOCK: a FIFO in its place must not hold us.
  posix::ScopedFd fd(posix::RetryEintr([&] {
    return ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK,
                  0600);
  }));
  struct stat st;
  // If the file could not be opened, its mode is read through the path instead.
  if (fd.valid() ? ::fstat(fd.get(), &st) != 0
                 : ::stat(path.c_str(), &st) != 0)
    return false;
  if (!S_ISREG(st.st_mode)) return false;
  // The file is already owner-only, so nothing is changed.
  if ((st.st_mode & 077) == 0) return true;
  // Keeps the special bits and the owner bits and clears group and other: 0644 becomes 0600.
  const mode_t kept = st.st_mode & 07700;
  return fd.valid() ? ::fchmod(fd.get(), kept) == 0
                    : ::chmod(path.c_str(), kept) == 0;
}

bool RemoveFile(const std::string& path) {
  return !path.empty() && ::unlink(path.c_str()) == 0;
}

}  // namespace plat
