#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/posix/posix_util.h"

namespace plat {

namespace {

using posix::RetryEintr;
using posix::ScopedFd;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Arguments after the program: separated by blanks; double quotes group
// blanks into an argument and are dropped.
std::vector<std::string> SplitArguments(const std::string& rest) {
  std::vector<std::string> args;
  std::string current;
  bool in_arg = false, quoted = false;
  for (char c : rest) {
    if (c == '"') {
      quoted = !quoted;
      in_arg = true;
    } else if (IsBlank(c) && !quoted) {
      if (in_arg) args.push_back(current);
      current.clear();
      in_arg = false;
    } else {
      current += c;
      in_arg = true;
    }
  }
  if (in_arg) args.push_back(current);
  return args;
}

// A descriptor numbered 3 or above, so that setting up 0, 1 and 2 in the
// child cannot overwrite it. Close-on-exec.
int AboveStdio(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

bool ReadProcFile(uint32_t pid, const char* what, std::string* out) {
  return posix::ReadWholeFile(
      "/proc/" + std::to_string(pid) + "/" + what, out);
}

// The state letter of /proc/PID/stat; 0 when it cannot be read. The command
// name in parentheses may itself hold blanks and parentheses.
char ProcessState(uint32_t pid) {
  std::string stat;
  if (!ReadProcFile(pid, "stat", &stat)) return 0;
  size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return 0;
  return stat[close + 2];
}

std::string LastComponent(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The image file name of a process; empty for processes without one (kernel
// threads, zombies).
std::string ImageName(uint32_t pid) {
  std::string exe =
      posix::ReadLink("/proc/" + std::to_string(pid) + "/exe");
  if (!exe.empty()) {
    static const char kDeleted[] = " (deleted)";
    const size_t n = sizeof kDeleted - 1;
    if (exe.size() > n && exe.compare(exe.size() - n, n, kDeleted) == 0)
      exe.resize(exe.size() - n);
    return LastComponent(exe);
  }
  // Another account's process: its exe link is closed to us, its command
  // line is not.
  std::string cmdline;
  if (!ReadProcFile(pid, "cmdline", &cmdline)) return std::string();
  return LastComponent(std::string(cmdline.c_str()));
}

// Signals only single processes: 0 and numbers past INT_MAX would become
// process groups or every process of the machine.
bool SignalProcess(uint32_t pid, int sig) {
  if (pid == 0 || pid > static_cast<uint32_t>(INT_MAX)) {
    errno = ESRCH;
    return false;
  }
  return ::kill(static_cast<pid_t>(pid), sig) == 0;
}

}  // namespace

bool StartProcess(const std::string& program, const std::string& args,
                  StartMode mode) {
  // The program is the file named, never a shorter path that happens to
  // exist: "/opt/my dir/x" must not run "/opt/my". No search in PATH either.
  if (program.empty() || program.find('\0') != std::string::npos ||
      args.find('\0') != std::string::npos) {
    errno = ENOENT;
    return false;
  }
  std::vector<std::string> arg_list = SplitArguments(args);

  // Everything the child needs is made here: between fork and exec a child
  // of a threaded process may only make async-signal-safe calls.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (std::string& arg : arg_list) argv.push_back(&arg[0]);
  argv.push_back(nullptr);

  ScopedFd null_fd(AboveStdio(
      RetryEintr([] { return ::open("/dev/null", O_RDWR | O_CLOEXEC); })));
  if (!null_fd.valid()) return false;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
  ScopedFd report_read(AboveStdio(pipe_fds[0]));
  ScopedFd report_write(AboveStdio(pipe_fds[1]));
  if (!report_read.valid() || !report_write.valid()) return false;

  struct rlimit limit;
  int max_fd = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    max_fd = static_cast<int>(limit.rlim_cur < 65536 ? limit.rlim_cur : 65536);
  struct sigaction default_action;
  std::memset(&default_action, 0, sizeof default_action);
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigset_t empty_mask;
  sigemptyset(&empty_mask);

  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (mode == StartMode::kDetached) ::setsid();
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null_fd.get(), fd);
    // Dispositions and the mask survive exec; the program gets clean ones
    // (the server ignores SIGPIPE and lets the system reap its children).
    for (int sig = 1; sig < NSIG; ++sig)
      ::sigaction(sig, &default_action, nullptr);
    ::sigprocmask(SIG_SETMASK, &empty_mask, nullptr);
    // Descriptors the program has no business with close on exec.
    if (::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
      for (int fd = 3; fd < max_fd; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    ::execv(argv[0], argv.data());
    int error = errno;
    ssize_t reported = ::write(report_write.get(), &error, sizeof error);
    (void)reported;
    ::_exit(127);
  }

  // The report pipe reaches end of file when exec succeeds (close-on-exec)
  // and carries errno when it fails.
  report_write.reset();
  int error = 0;
  ssize_t n = RetryEintr(
      [&] { return ::read(report_read.get(), &error, sizeof error); });
  if (n == 0) return true;
  // The child is ending on its own; collect it so that it leaves no zombie.
  RetryEintr([&] { return ::waitpid(pid, nullptr, 0); });
  errno = n == static_cast<ssize_t>(sizeof error) ? error : EIO;
  return false;
}

void ReapChildrenAutomatically() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  action.sa_flags = SA_NOCLDWAIT;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGCHLD, &action, nullptr);
}

bool SnapshotProcesses(std::vector<ProcessEntry>* out) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return false;
  std::vector<ProcessEntry> entries;
  while (dirent* entry = ::readdir(proc)) {
    const char* name = entry->d_name;
    if (name[0] == '\0' ||
        std::strspn(name, "0123456789") != std::strlen(name))
      continue;
    unsigned long pid = std::strtoul(name, nullptr, 10);
    if (pid == 0 || pid > UINT32_MAX) continue;
    ProcessEntry process;
    process.pid = static_cast<uint32_t>(pid);
    if (ProcessState(process.pid) == 'Z') continue;
    process.image = ImageName(process.pid);
    // A process that ended meanwhile, or a kernel thread: no image to find.
    if (process.image.empty()) continue;
    entries.push_back(std::move(process));
  }
  ::closedir(proc);
  out->swap(entries);
  return true;
}

bool KillProcess(uint32_t pid) { return SignalProcess(pid, SIGKILL); }

bool AskProcessToEnd(uint32_t pid) { return SignalProcess(pid, SIGTERM); }

bool ProcessAlive(uint32_t pid) {
  if (!SignalProcess(pid, 0) && errno != EPERM) return false;
  char state = ProcessState(pid);
  return state != 'Z' && state != 'X';
}

void SleepMs(unsigned ms) {
  timespec left = {static_cast<time_t>(ms / 1000),
                   static_cast<long>(ms % 1000) * 1000000L};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(::getpid()); }

uint32_t CurrentThreadId() {
  return static_cast<uint32_t>(::syscall(SYS_gettid));
}

}  // namespace plat
