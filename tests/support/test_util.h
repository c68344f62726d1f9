// Helpers shared by the tests: temporary directories, a private system root,
// free ports, raw HTTP requests and child processes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testutil {

// True where programs can be ended by signals (POSIX). A windowed Windows
// program gets none: tests end the server with its quit request there.
extern const bool kSignalsReachPrograms;

// True in the Windows build of the tests.
extern const bool kRunsOnWindows;
// The exit code -1 as a parent reads it: 255 on POSIX, -1 on Windows.
extern const int kExitMinusOne;
// The journal line of a stand-in client that was asked to end:
// "signal 15" (SIGTERM) on POSIX, "message 16" (WM_CLOSE) on Windows.
extern const char kEndRequestLine[];
// True where the blocking notice goes to standard error (POSIX); on Windows
// it is a message box.
extern const bool kNoticeOnStderr;

// A fresh directory in the system's temporary folder, removed with everything in it on
// destruction. path() ends without a separator.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "vndtest");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// Sets an environment variable for its lifetime, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(const std::string& name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_old_ = false;
};

// Points VND_SYSTEM_ROOT at a fresh temporary directory for its lifetime.
class ScopedSystemRoot {
 public:
  ScopedSystemRoot() : env_("VND_SYSTEM_ROOT", dir_.path()) {}
  const std::string& path() const { return dir_.path(); }
  // Creates the debug marker and the log's folder below this root, so that
  // the programs that run with it log there.
  void EnableLog() const;
  // That log, with its text-mode line ends read as "\n".
  std::string LogText() const;

 private:
  TempDir dir_{"vndroot"};
  ScopedEnv env_;
};

std::string ReadFile(const std::string& path);
// A file the program wrote in text mode, with "\r\n" read as "\n" (Windows
// writes text files with CR LF line ends).
std::string ReadTextFile(const std::string& path);
// mode: the POSIX permission bits (not used on Windows).
bool WriteFile(const std::string& path, const std::string& data, unsigned mode = 0644);
// Creates the folder and its parents; true when it is a folder afterwards.
bool MakeDirs(const std::string& path);
// Copies a file with its permission bits.
bool CloneFile(const std::string& from, const std::string& to);
bool FileExists(const std::string& path);

// A TCP port of 127.0.0.1 that nobody listened on a moment ago.
uint16_t FreePort();
// True when something accepts connections on 127.0.0.1:port.
bool PortInUse(uint16_t port);

// Holds an exclusive lock on a machine-wide file: tests that bind the
// default ports 28324..28334 take it so that they do not race each other.
class DefaultPortsLock {
 public:
  DefaultPortsLock();
  ~DefaultPortsLock();
  DefaultPortsLock(const DefaultPortsLock&) = delete;
  DefaultPortsLock& operator=(const DefaultPortsLock&) = delete;

 private:
  intptr_t handle_;
};

// A listening socket that keeps a port taken, on 127.0.0.1 or (wildcard) on
// all interfaces.
class PortBlocker {
 public:
  PortBlocker(uint16_t port, bool wildcard);
  ~PortBlocker();
  PortBlocker(const PortBlocker&) = delete;
  PortBlocker& operator=(const PortBlocker&) = delete;
  bool ok() const { return fd_ != kNoSocket; }

 private:
  static constexpr intptr_t kNoSocket = -1;
  intptr_t fd_;
};

// True when a TCP connection to address:port is accepted.
bool Accepts(const char* address, uint16_t port);

struct HttpReply {
  bool ok = false;           // a whole reply was read
  int status = 0;
  std::string reason;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
  std::string raw;
};

// Sends one raw request text to 127.0.0.1:port and reads the reply until the
// connection closes (the request should carry "Connection: close").
HttpReply RawRequest(uint16_t port, const std::string& request, int timeout_ms = 10000);
// GET of a target ("/apiX?a=b") with Connection: close.
HttpReply HttpGet(uint16_t port, const std::string& target, int timeout_ms = 10000);

// Parses one reply text (status line, headers, body).
HttpReply ParseReply(const std::string& raw);

// A client connection to 127.0.0.1:port kept open across requests.
class Connection {
 public:
  explicit Connection(uint16_t port);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  bool ok() const { return fd_ != kNoSocket; }
  bool Send(const std::string& bytes);
  // Sends a keep-alive GET of the target.
  bool SendGet(const std::string& target);
  // Reads one whole reply (by its Content-Length); ok is false when none
  // came within timeout_ms or the connection closed first.
  HttpReply ReadReply(int timeout_ms);
  // True when the server closes the connection within timeout_ms (anything
  // it sends meanwhile is read and dropped).
  bool WaitClosed(int timeout_ms);

 private:
  // Waits up to ms for something to read; false on time-out or error.
  bool Readable(int ms) const;
  static constexpr intptr_t kNoSocket = -1;
  intptr_t fd_ = kNoSocket;
  std::string pending_;
};

// A child process (fork/exec; CreateProcess on Windows).
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();  // kills the process when it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts argv[0] with the extra environment entries set (the rest is
  // inherited) in the working directory `cwd` (empty: inherited). The
  // child's stdout and stderr go to the files out_path/err_path when given.
  bool Start(const std::vector<std::string>& argv,
             const std::map<std::string, std::string>& env = {},
             const std::string& cwd = "", const std::string& out_path = "",
             const std::string& err_path = "");
  uint32_t pid() const { return pid_; }
  // Sends a signal (POSIX only: false elsewhere).
  bool Signal(int sig);
  // Asks the program to end: SIGTERM on POSIX; on Windows WM_CLOSE to its
  // windows (programs without a window do not see it).
  bool AskToEnd();
  // Ends the process at once (SIGKILL; TerminateProcess with exit code 1).
  bool Kill();
  // Waits up to timeout_ms for the exit; true with the exit code (or 128 +
  // signal) when it ended.
  bool Wait(int timeout_ms, int* exit_code);
  bool Running();

 private:
  uint32_t pid_ = 0;
  bool reaped_ = false;
  int status_ = 0;
  intptr_t handle_ = 0;  // the process handle on Windows
};

// Ends (asks, then kills after two seconds) every process whose program
// file lies below dir.
void EndProgramsUnder(const std::string& dir);

// Children of pid that have ended but were not collected (none on Windows).
int ZombieChildren(uint32_t pid);

void SleepMs(int ms);

// The vendor look-up stand-in, started on a free port with a journal of the
// look-ups it receives.
class VendorLookup {
 public:
  explicit VendorLookup(const std::vector<std::string>& extra_args = {});
  ~VendorLookup();
  bool ok() const { return port_ != 0; }
  uint16_t port() const { return port_; }
  // "127.0.0.1:<port>", as the settings name a look-up host.
  std::string Host() const;
  // "http://127.0.0.1:<port>" + target.
  std::string Url(const std::string& target) const;
  // Changes the look-up reply: "body=...&status=...&delay_ms=..." (each
  // optional). True when the stand-in took it.
  bool Set(const std::string& query) const;
  // The look-up targets recorded so far, one a line.
  std::string Journal() const;

 private:
  TempDir dir_{"vndvendor"};
  ChildProcess process_;
  uint16_t port_ = 0;
};

// Polls cond every 10 ms for up to timeout_ms.
template <typename F>
bool WaitFor(F cond, int timeout_ms) {
  for (int waited = 0;; waited += 10) {
    if (cond()) return true;
    if (waited >= timeout_ms) return false;
    SleepMs(10);
  }
}

// Percent-encodes every byte outside unreserved characters.
std::string UrlEncode(const std::string& text);

// Makes the calling test run in a copy of this test program placed in a
// fresh directory, so that the files of its program directory (the settings
// file, the pid file) are its own while tests run in parallel. Returns true
// in the original process (the copy's outcome has been checked: the test
// should return at once); false in the copy, which goes on with the test.
bool RerunInPrivateProgramDir();
// True in such a copy.
bool InPrivateCopy();

}  // namespace testutil
