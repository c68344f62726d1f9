// The test helpers that differ by system: POSIX.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "support/test_util.h"
#include "support/test_util_system.h"

namespace testutil {

const bool kSignalsReachPrograms = true;
const bool kRunsOnWindows = false;
const int kExitMinusOne = 255;
const bool kNoticeOnStderr = true;
const char kEndRequestLine[] = "signal 15";
// With MSG_NOSIGNAL, a send to a closed peer fails with an error instead of raising SIGPIPE, which
// would end the test program.
const int kSendFlags = MSG_NOSIGNAL;

namespace {

// nftw calls this for every entry. It returns 0 so that the walk goes on even when a removal
// fails.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  return 0;
}

constexpr const char* kDefaultPortsLockPath = "/tmp/vnd_default_ports.lock";

}  // namespace

TempDir::TempDir(const std::string& prefix) {
  // mkdtemp replaces the XXXXXX in place. On failure path_ is empty, and the destructor then
  // removes nothing.
  std::string templ = "/tmp/" + prefix + ".XXXXXX";
  char* made = mkdtemp(&templ[0]);
  path_ = made ? made : "";
}

TempDir::~TempDir() {
  // FTW_DEPTH visits the contents before their folder, so each folder is empty when it is removed.
  // FTW_PHYS removes links without following them. 16 is the most file descriptors the walk keeps
  // open.
  if (!path_.empty()) nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

ScopedEnv::ScopedEnv(const std::string& name, const std::string& value) : name_(name) {
  // Records whether the variable was set, so the destructor can tell an unset variable from one
  // set to an empty value.
  if (const char* old = getenv(name.c_str())) {
    had_old_ = true;
    old_ = old;
  }
  setenv(name.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (had_old_)
    setenv(name_.c_str(), old_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

DefaultPortsLock::DefaultPortsLock()
    : handle_(open(kDefaultPortsLockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
  if (handle_ >= 0) flock(static_cast<int>(handle_), LOCK_EX);
}

DefaultPortsLock::~DefaultPortsLock() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
}

ChildProcess::~ChildProcess() {
  // Kills and reaps a child that still runs, so it does not outlive the test or stay a zombie.
  if (pid_ > 0 && !reaped_) {
    kill(static_cast<pid_t>(pid_), SIGKILL);
    int code;
    Wait(5000, &code);
  }
}

bool ChildProcess::Start(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env, const std::string& cwd,
                         const std::string& out_path, const std::string& err_path) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  // Runs in the child. Exit code 126 means the working directory could not be entered; 127 means
  // execv failed.
  if (pid == 0) {
    for (const auto& kv : env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    int out = out_path.empty() ? null_fd : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = err_path.empty() ? null_fd : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execv does not search PATH, so argv[0] must be a path to the program.
    execv(args[0], args.data());
    _exit(127);
  }
  pid_ = static_cast<uint32_t>(pid);
  reaped_ = false;
  return true;
}

bool ChildProcess::Signal(int sig) {
  return pid_ > 0 && !reaped_ && kill(static_cast<pid_t>(pid_), sig) == 0;
}

bool ChildProcess::AskToEnd() { return Signal(SIGTERM); }

bool ChildProcess::Kill() { return Signal(SIGKILL); }

bool ChildProcess::Wait(int timeout_ms, int* exit_code) {
  if (pid_ <= 0) return false;
  if (!reaped_) {
    const bool ended = WaitFor(
        [this] {
          pid_t r = waitpid(static_cast<pid_t>(pid_), &status_, WNOHANG);
          // ECHILD means no such child is left to wait for, which also counts as ended.
          return r == static_cast<pid_t>(pid_) || (r < 0 && errno == ECHILD);
        },
        timeout_ms);
    if (!ended) return false;
    reaped_ = true;
  }
  // A process killed by a signal gives 128 + the signal number: SIGKILL (9) gives 137.
  if (WIFEXITED(status_))
    *exit_code = WEXITSTATUS(status_);
  else if (WIFSIGNALED(status_))
    *exit_code = 128 + WTERMSIG(status_);
  return true;
}

bool ChildProcess::Running() {
  if (pid_ <= 0 || reaped_) return false;
  // Reaps the child when it has ended, so a later Wait reads the saved status.
  pid_t r = waitpid(static_cast<pid_t>(pid_), &status_, WNOHANG);
  if (r == static_cast<pid_t>(pid_)) {
    reaped_ = true;
    return false;
  }
  return true;
}

void EndProgramsUnder(const std::string& dir) {
  // Reads each /proc/<pid>/exe link and keeps the processes whose program path starts with dir.
  // readlink adds no terminating NUL, so n gives the length.
  auto pidsUnder = [&dir] {
    std::vector<pid_t> pids;
    DIR* proc = opendir("/proc");
    while (dirent* entry = readdir(proc)) {
      char exe[4096];
      const std::string link = std::string("/proc/") + entry->d_name + "/exe";
      const ssize_t n = readlink(link.c_str(), exe, sizeof exe);
      if (n > 0 && std::string(exe, static_cast<size_t>(n)).compare(0, dir.size(), dir) == 0)
        pids.push_back(static_cast<pid_t>(std::atoi(entry->d_name)));
    }
    closedir(proc);
    return pids;
  };
  for (pid_t pid : pidsUnder()) kill(pid, SIGTERM);
  // Sends SIGKILL to whatever is still there after the 2 s grace period.
  if (!WaitFor([&] { return pidsUnder().empty(); }, 2000))
    for (pid_t pid : pidsUnder()) kill(pid, SIGKILL);
}

void SleepMs(int ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  // After an interruption, nanosleep leaves the remaining time in ts, so the loop sleeps only what
  // is left.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

int ZombieChildren(uint32_t pid) {
  int zombies = 0;
  DIR* proc = opendir("/proc");
  while (dirent* entry = readdir(proc)) {
    // The program name in /proc/<pid>/stat is in parentheses and may contain spaces or ')', so
    // parsing starts after the last ')'. The state and the parent pid follow there.
    const std::string stat = ReadFile(std::string("/proc/") + entry->d_name + "/stat");
    const size_t close = stat.rfind(')');
    char state = 0;
    unsigned ppid = 0;
    if (close != std::string::npos &&
        sscanf(stat.c_str() + close + 2, "%c %u", &state, &ppid) == 2 && ppid == pid &&
        state == 'Z')
      ++zombies;
  }
  closedir(proc);
  return zombies;
}

}  // namespace testutil
