// Helpers shared by the POSIX backend files. Not part of the platform
// interface: nothing above platform/ includes this header.
#pragma once

#include <cerrno>
#include <string>

namespace plat {
namespace posix {

// Runs a system call until it is not interrupted by a signal. The one place
// where EINTR is retried; call sites wrap their call in a lambda.
template <typename F>
auto RetryEintr(F call) -> decltype(call()) {
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}

// Owns one file descriptor and closes it when it goes out of scope.
class ScopedFd {
 public:
  ScopedFd() = default;
  explicit ScopedFd(int fd) : fd_(fd) {}
  ~ScopedFd() { reset(); }
  ScopedFd(ScopedFd&& other) noexcept : fd_(other.release()) {}
  ScopedFd& operator=(ScopedFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor held so far (keeping errno) and takes `fd`.
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Writes all of `size` bytes, retrying short writes. False on error.
bool WriteAll(int fd, const void* data, size_t size);

// Reads the whole file into *out. False when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string* out);

// Replaces the file's contents so that a reader sees either the old or the
// new contents, never a part: writes a temporary file beside it and renames
// it over the target (through a symbolic link to its target). An existing
// file keeps its mode and, where allowed, its owner; a new one gets
// `new_mode`. When no temporary file can be made in the folder but the file
// itself is writable, the file is rewritten in place instead. False when the
// folder does not exist or nothing could be written.
bool ReplaceFileContents(const std::string& path, const std::string& data,
                         unsigned new_mode);

// Creates the folder and any missing folders above it (mode 0755 less the
// umask). True when the folder exists afterwards.
bool MakeFolders(const std::string& path);

// The target of a symbolic link; empty when it cannot be read.
std::string ReadLink(const std::string& path);

}  // namespace posix
}  // namespace plat
