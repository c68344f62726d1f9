#include "platform/posix/posix_util.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace plat {
namespace posix {

void ScopedFd::reset(int fd) {
  if (fd_ >= 0) {
    int saved = errno;
    // No retry on EINTR: on Linux the descriptor is gone either way.
    ::close(fd_);
    errno = saved;
  }
  fd_ = fd;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = RetryEintr([&] { return ::write(fd, p, size); });
    if (n < 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadWholeFile(const std::string& path, std::string* out) {
  ScopedFd fd(RetryEintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
  if (!fd.valid()) return false;
  std::string data;
  char buf[8192];
  for (;;) {
    ssize_t n = RetryEintr([&] { return ::read(fd.get(), buf, sizeof buf); });
    if (n < 0) return false;
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  out->swap(data);
  return true;
}

namespace {

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool RewriteInPlace(const std::string& path, const std::string& data) {
  ScopedFd fd(RetryEintr(
      [&] { return ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC); }));
  return fd.valid() && WriteAll(fd.get(), data.data(), data.size());
}

}  // namespace

bool ReplaceFileContents(const std::string& path, const std::string& data,
                         unsigned new_mode) {
  // Renaming over a symbolic link would replace the link, not the file.
  std::string target = path;
  struct stat st;
  bool exists = false;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr) target = resolved;
  }
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      errno = EISDIR;
      return false;
    }
    // A read-only file stays as it is, even in a folder we may write into.
    if (::access(target.c_str(), W_OK) != 0) return false;
    exists = true;
  }

  std::string tmpl = FolderOf(target) + "/." + NameOf(target) + ".XXXXXX";
  std::vector<char> tmp(tmpl.begin(), tmpl.end());
  tmp.push_back('\0');
  ScopedFd fd(::mkostemp(tmp.data(), O_CLOEXEC));
  if (!fd.valid()) {
    // A folder we may not write into, holding a file we may write to.
    if (exists && (errno == EACCES || errno == EPERM))
      return RewriteInPlace(target, data);
    return false;
  }
  bool ok = true;
  if (exists) {
    ok = ::fchmod(fd.get(), st.st_mode & 07777) == 0;
    // Keeps the owner when root rewrites someone else's file; an ordinary
    // account cannot give files away and keeps the file as its own.
    if (ok) {
      int kept_owner = ::fchown(fd.get(), st.st_uid, st.st_gid);
      (void)kept_owner;
    }
  } else {
    ok = ::fchmod(fd.get(), new_mode & 07777) == 0;
  }
  ok = ok && WriteAll(fd.get(), data.data(), data.size()) &&
       RetryEintr([&] { return ::fdatasync(fd.get()); }) == 0;
  fd.reset();
  if (ok && ::rename(tmp.data(), target.c_str()) == 0) return true;
  int saved = errno;
  ::unlink(tmp.data());
  errno = saved;
  return false;
}

bool MakeFolders(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    std::string prefix = path.substr(0, pos);
    if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ReadLink(const std::string& path) {
  std::vector<char> buf(256);
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < buf.size())
      return std::string(buf.data(), static_cast<size_t>(n));
    if (buf.size() >= (1u << 20)) return std::string();
    buf.resize(buf.size() * 2);
  }
}

}  // namespace posix
}  // namespace plat
