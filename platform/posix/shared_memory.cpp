#include "platform/shared_memory.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <limits>

#include "platform/posix/posix_util.h"

namespace plat {

struct SharedMapping {
  std::string object;  // POSIX object name, "/Global.xyz"
  posix::ScopedFd fd;  // holds a shared flock while the mapping is held
};

namespace {

using posix::RetryEintr;
using posix::ScopedFd;

constexpr char kShmFolder[] = "/dev/shm";
constexpr char kNamespaceLock[] = "/dev/shm/vndapi.namespace.lock";
constexpr char kNamespaceLockObject[] = "/vndapi.namespace.lock";

// "Global\xyz" -> "/Global.xyz". Empty when the name cannot be an object
// name: a '/' anywhere, a second backslash (no such folder of kernel
// objects), nothing after the namespace, or the name of the lock file.
std::string ObjectName(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return std::string();
  std::string object = "/" + name;
  size_t slash = object.find('\\');
  if (slash != std::string::npos) {
    if (slash + 1 == object.size() ||
        object.find('\\', slash + 1) != std::string::npos)
      return std::string();
    object[slash] = '.';
  }
  if (object == kNamespaceLockObject) return std::string();
  return object;
}

bool InGlobalNamespace(const std::string& name) {
  return name.size() >= 7 && ::strncasecmp(name.c_str(), "Global\\", 7) == 0;
}

// The object's file below /dev/shm, where glibc keeps POSIX shared memory.
std::string ObjectPath(const std::string& object) {
  return std::string(kShmFolder) + object;
}

// Held for the duration of one open, create or release.
class NamespaceLock {
 public:
  NamespaceLock() {
    // Opened read-only (flock needs no more) and created without O_CREAT on
    // an existing file, so that any account can lock a file that another
    // account created.
    for (int attempt = 0; attempt < 4 && !fd_.valid(); ++attempt) {
      fd_.reset(RetryEintr(
          [] { return ::open(kNamespaceLock, O_RDONLY | O_CLOEXEC); }));
      if (fd_.valid() || errno != ENOENT) break;
      fd_.reset(RetryEintr([] {
        return ::open(kNamespaceLock, O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                      0666);
      }));
      if (fd_.valid()) {
        ::fchmod(fd_.get(), 0666);
      } else if (errno != EEXIST) {
        break;
      }
    }
    if (fd_.valid() &&
        RetryEintr([&] { return ::flock(fd_.get(), LOCK_EX); }) != 0)
      fd_.reset();
  }
  // Closing the descriptor drops the lock.
  bool held() const { return fd_.valid(); }

 private:
  ScopedFd fd_;
};

// True when no descriptor other than `fd`'s own holds a lock on the object.
// Takes an exclusive lock on `fd` when it does (and drops any shared lock
// `fd` had when it does not).
bool NoOtherHolder(int fd) {
  return RetryEintr([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0;
}

bool TakeSharedLock(int fd) {
  return RetryEintr([&] { return ::flock(fd, LOCK_SH | LOCK_NB); }) == 0;
}

// Unlinks the object, unless the name by now belongs to another object
// (someone outside the protocol removed and recreated it).
void UnlinkObject(const std::string& object, int fd) {
  struct stat mine, named;
  if (::fstat(fd, &mine) == 0 &&
      ::stat(ObjectPath(object).c_str(), &named) == 0 &&
      (mine.st_ino != named.st_ino || mine.st_dev != named.st_dev))
    return;
  ::shm_unlink(object.c_str());
}

enum class OpenResult { kHeld, kAbsent, kFailed };

// Under the namespace lock: attaches to the object when someone holds it;
// removes a left-over object that nobody holds.
OpenResult OpenHeldObject(const std::string& object, ScopedFd* out) {
  ScopedFd fd(::shm_open(object.c_str(), O_RDWR | O_CLOEXEC, 0));
  if (!fd.valid()) return errno == ENOENT ? OpenResult::kAbsent
                                          : OpenResult::kFailed;
  if (NoOtherHolder(fd.get())) {
    UnlinkObject(object, fd.get());
    return OpenResult::kAbsent;
  }
  if (!TakeSharedLock(fd.get())) return OpenResult::kFailed;
  *out = std::move(fd);
  return OpenResult::kHeld;
}

SharedMapping* NewMapping(const std::string& object, ScopedFd fd) {
  SharedMapping* mapping = new SharedMapping;
  mapping->object = object;
  mapping->fd = std::move(fd);
  return mapping;
}

}  // namespace

// Lifetime of a named object: it exists exactly while some process holds it,
// as on Windows, where the last CloseHandle destroys a file mapping.
//
// - Every holder keeps a shared flock on its own descriptor of the object
//   for as long as it holds it. A descriptor is an open file description of
//   its own, so two holders in one process count as two holders; and the
//   kernel drops the lock of a holder that dies, however it dies.
// - Opening, creating and releasing are each done under an exclusive flock
//   on /dev/shm/vndapi.namespace.lock, so that no two of them interleave on
//   this machine: an opener never attaches to an object that a releasing
//   last holder is about to unlink, and two creators never both create.
// - Open: shm_open the name. When a non-blocking exclusive flock on this new
//   descriptor succeeds, nobody holds the object: it is left over from a
//   holder that died as the last one. Unlink it and report it absent.
//   Otherwise take the shared lock and hold it.
// - Create: shm_open with O_CREAT | O_EXCL. When the name exists and is held,
//   open it as above (another process was quicker, and Windows hands out the
//   existing object too); when it exists and nobody holds it, unlink it and
//   create anew. A new object gets mode 0666 whatever the umask, so that any
//   account may open it, and its size (zero-filled) with ftruncate, before
//   the creator takes its shared lock and drops the namespace lock.
// - Release: when a non-blocking exclusive flock on one's own descriptor
//   succeeds, no other holder is left: unlink the object. Then close.
//
// A process that dies while it holds the namespace lock loses that lock too,
// so a crash anywhere leaves at worst an unheld object, which the next open
// or create removes.
SharedMapping* OpenSharedMapping(const std::string& name) {
  std::string object = ObjectName(name);
  if (object.empty()) {
    errno = EINVAL;
    return nullptr;
  }
  NamespaceLock lock;
  if (!lock.held()) return nullptr;
  ScopedFd fd;
  switch (OpenHeldObject(object, &fd)) {
    case OpenResult::kHeld:
      return NewMapping(object, std::move(fd));
    case OpenResult::kAbsent:
      errno = ENOENT;
      return nullptr;
    case OpenResult::kFailed:
      return nullptr;
  }
  return nullptr;
}

SharedMapping* CreateSharedMapping(const std::string& name, size_t size) {
  std::string object = ObjectName(name);
  if (object.empty() || size == 0 ||
      size > static_cast<size_t>(std::numeric_limits<off_t>::max())) {
    errno = EINVAL;
    return nullptr;
  }
  // Only the administrator may create global objects.
  if (InGlobalNamespace(name) && ::geteuid() != 0) {
    errno = EACCES;
    return nullptr;
  }
  NamespaceLock lock;
  if (!lock.held()) return nullptr;

  // Two rounds: the second follows the removal of a left-over object.
  for (int round = 0; round < 2; ++round) {
    ScopedFd fd(::shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                           0666));
    if (fd.valid()) {
      if (::fchmod(fd.get(), 0666) != 0 ||
          RetryEintr([&] {
            return ::ftruncate(fd.get(), static_cast<off_t>(size));
          }) != 0 ||
          !TakeSharedLock(fd.get())) {
        int saved = errno;
        ::shm_unlink(object.c_str());
        errno = saved;
        return nullptr;
      }
      return NewMapping(object, std::move(fd));
    }
    if (errno != EEXIST) return nullptr;
    switch (OpenHeldObject(object, &fd)) {
      case OpenResult::kHeld:
        return NewMapping(object, std::move(fd));
      case OpenResult::kAbsent:
        continue;
      case OpenResult::kFailed:
        return nullptr;
    }
  }
  // The object came back at once: someone outside the protocol keeps it.
  errno = EEXIST;
  return nullptr;
}

void* MapSharedView(SharedMapping* mapping, size_t size) {
  if (mapping == nullptr || size == 0) {
    errno = EINVAL;
    return nullptr;
  }
  // Touching a page past the end of the object raises SIGBUS, so the view
  // must lie within the object.
  struct stat st;
  if (::fstat(mapping->fd.get(), &st) != 0) return nullptr;
  if (st.st_size < 0 || static_cast<uintmax_t>(st.st_size) < size) {
    errno = EINVAL;
    return nullptr;
  }
  void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED,
                      mapping->fd.get(), 0);
  return view == MAP_FAILED ? nullptr : view;
}

void UnmapSharedView(void* view, size_t size) {
  if (view != nullptr && size != 0) ::munmap(view, size);
}

void CloseSharedMapping(SharedMapping* mapping) {
  if (mapping == nullptr) return;
  {
    NamespaceLock lock;
    // Without the namespace lock an opener could attach between the test
    // and the unlink; then the object outlives us instead of vanishing.
    if (lock.held() && NoOtherHolder(mapping->fd.get()))
      UnlinkObject(mapping->object, mapping->fd.get());
    mapping->fd.reset();
  }
  delete mapping;
}

uint32_t CurrentSessionId() {
  std::string text;
  if (!posix::ReadWholeFile("/proc/self/sessionid", &text)) return 0;
  char* end = nullptr;
  errno = 0;
  unsigned long long id = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || id >= 4294967295ull) return 0;
  return static_cast<uint32_t>(id);
}

}  // namespace plat
