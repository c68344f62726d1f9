// The test helpers that differ by system: Windows (run under Wine on the
// build machine).
#include <winsock2.h>
#include <windows.h>
#include <tlhelp32.h>

#include <cctype>
#include <cstring>
#include <cstdlib>
#include <filesystem>

#include "platform/process.h"
#include "support/test_util.h"
#include "support/test_util_system.h"

namespace testutil {

// Per-system answers the shared tests read to choose their expectations: no signal reaches a
// program, a program's exit code -1 reads back as -1 (see Wait), nothing is noticed on stderr, and
// kEndRequestLine is the journal line of a client asked to end.
const bool kSignalsReachPrograms = false;
const bool kRunsOnWindows = true;
const int kExitMinusOne = -1;
const bool kNoticeOnStderr = false;
const char kEndRequestLine[] = "message 16";
// Zero: send() here raises no SIGPIPE, so there is nothing to suppress.
const int kSendFlags = 0;

namespace {

// Every test program talks HTTP: the socket layer starts with the program.
// The program's own standard handles are kept from its children: a child
// that outlives the test (a server, Wine's helpers) would otherwise hold
// the test runner's output pipes open.
struct ProgramStart {
  // Built as a static object, so this runs before main.
  ProgramStart() {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
    // Start passes TRUE for handle inheritance, so without this step every child would also get
    // copies of these three handles.
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
      HANDLE handle = ::GetStdHandle(which);
      if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
        ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
    }
  }
} g_programStart;

// One argument as the C runtime splits command lines: quoted when it holds
// blanks or quotes or is empty, backslashes before a quote doubled.
std::string QuoteArgument(const std::string& arg) {
  // An argument with no blank, tab or quote passes unchanged; an empty one becomes "" so it still
  // counts. Example: a\"b gives a, one pending backslash, then the quote with 1*2+1 = 3
  // backslashes, so "a\\\"b".
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes not followed by a quote are literal to the runtime and are written as counted;
    // before a quote they are doubled and one more escapes the quote.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

// The environment block of this process with `changes` applied.
std::string EnvironmentBlock(const std::map<std::string, std::string>& changes) {
  std::map<std::string, std::string> vars;
  char* strings = ::GetEnvironmentStringsA();
  for (const char* p = strings; *p != '\0'; p += std::strlen(p) + 1) {
    const std::string entry = p;
    // Searching from index 1 lets a name that begins with '=' keep it: "=C:=C:\x" gives the name
    // "=C:". An entry with no later '=' is dropped.
    const size_t eq = entry.find('=', 1);
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  ::FreeEnvironmentStringsA(strings);
  // Changes override inherited values; an empty value stays as "NAME=" and does not remove the
  // variable.
  for (const auto& kv : changes) vars[kv.first] = kv.second;
  std::string block;
  // Entries come out in the map's byte order, each ending in NUL, and the extra NUL ends the
  // block.
  for (const auto& kv : vars) block += kv.first + "=" + kv.second + '\0';
  return block + '\0';
}

// Inheritable, so CreateProcess can hand the handle to the child. An empty path opens the NUL
// device; any other path is created or truncated for writing. Failure gives INVALID_HANDLE_VALUE.
HANDLE InheritableFile(const std::string& path) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  if (path.empty())
    return ::CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         &inherit, OPEN_EXISTING, 0, nullptr);
  return ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Lower case with backslashes, for comparing paths.
std::string Canonical(std::string path) {
  // "C:/Tmp/A.exe" and "c:\tmp\a.exe" both become "c:\tmp\a.exe", so the image paths the system
  // reports compare with paths the tests build.
  for (char& c : path) c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return path;
}

}  // namespace

TempDir::TempDir(const std::string& prefix) {
  char temp[MAX_PATH + 1];
  const DWORD n = ::GetTempPathA(sizeof temp, temp);
  // A result of 0 or more than MAX_PATH means no usable temp path, and path_ stays empty.
  if (n == 0 || n > MAX_PATH) return;
  // Shared by every TempDir in the process: with prefix vndini and process 42 the first name is
  // <temp>vndini.42.1. A name that already exists just moves on to the next number, for up to 1000
  // tries.
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string candidate = std::string(temp) + prefix + "." +
                                  std::to_string(::GetCurrentProcessId()) + "." +
                                  std::to_string(++counter);
    if (::CreateDirectoryA(candidate.c_str(), nullptr)) {
      path_ = candidate;
      return;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const std::string& name, const std::string& value) : name_(name) {
  if (const char* old = std::getenv(name.c_str())) {
    had_old_ = true;
    old_ = old;
  }
  ::_putenv_s(name.c_str(), value.c_str());
}

// An empty value makes _putenv_s remove the variable, so a name with no old value is unset again.
ScopedEnv::~ScopedEnv() { ::_putenv_s(name_.c_str(), had_old_ ? old_.c_str() : ""); }

DefaultPortsLock::DefaultPortsLock()
    : handle_(reinterpret_cast<intptr_t>(::CreateMutexA(nullptr, FALSE, "Local\\vnd_default_ports"))) {
  if (handle_ != 0) ::WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), INFINITE);
}

DefaultPortsLock::~DefaultPortsLock() {
  if (handle_ == 0) return;
  ::ReleaseMutex(reinterpret_cast<HANDLE>(handle_));
  ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

// A child that is still running is killed and given up to 5 s to exit before its handle closes.
ChildProcess::~ChildProcess() {
  if (handle_ == 0) return;
  if (Running()) {
    Kill();
    int code;
    Wait(5000, &code);
  }
  ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool ChildProcess::Start(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env, const std::string& cwd,
                         const std::string& out_path, const std::string& err_path) {
  if (argv.empty()) return false;
  std::string line;
  for (const std::string& arg : argv) line += (line.empty() ? "" : " ") + QuoteArgument(arg);
  // CreateProcessA may write into the command line, so it gets a writable copy ending in NUL.
  std::vector<char> writable(line.begin(), line.end());
  writable.push_back('\0');
  std::string block = EnvironmentBlock(env);

  // The child's stdin is always NUL; an empty out_path or err_path sends that stream to NUL as
  // well.
  HANDLE in = InheritableFile(""), out = InheritableFile(out_path), err = InheritableFile(err_path);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION info = {};
  // With argv[0] as the application name no search path is used. A cwd that is empty keeps the
  // current folder.
  const BOOL started = ::CreateProcessA(argv[0].c_str(), writable.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, &block[0],
                                        cwd.empty() ? nullptr : cwd.c_str(), &startup, &info);
  // Once the parent's copies are closed, the child is the only holder of the output files.
  for (HANDLE h : {in, out, err})
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  if (!started) return false;
  ::CloseHandle(info.hThread);
  handle_ = reinterpret_cast<intptr_t>(info.hProcess);
  pid_ = info.dwProcessId;
  reaped_ = false;
  return true;
}

bool ChildProcess::Signal(int) { return false; }

bool ChildProcess::AskToEnd() { return pid_ != 0 && plat::AskProcessToEnd(pid_); }

bool ChildProcess::Kill() {
  return handle_ != 0 && ::TerminateProcess(reinterpret_cast<HANDLE>(handle_), 1);
}

bool ChildProcess::Wait(int timeout_ms, int* exit_code) {
  if (handle_ == 0) return false;
  HANDLE process = reinterpret_cast<HANDLE>(handle_);
  // A negative timeout waits without limit. A timeout or failed wait returns false and leaves
  // exit_code untouched.
  if (::WaitForSingleObject(process, timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms)) !=
      WAIT_OBJECT_0)
    return false;
  DWORD code = 0;
  ::GetExitCodeProcess(process, &code);
  // Windows keeps the whole 32-bit code: a program's -1 reads as -1.
  *exit_code = static_cast<int>(code);
  reaped_ = true;
  return true;
}

bool ChildProcess::Running() {
  // Zero-timeout poll: only WAIT_TIMEOUT counts as running.
  return handle_ != 0 && ::WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), 0) == WAIT_TIMEOUT;
}

void EndProgramsUnder(const std::string& dir) {
  // Asks every process whose image path starts with dir to end and waits up to 2 s for none to
  // remain, then kills the rest and waits 2 s more; each check takes a fresh snapshot.
  const std::string prefix = Canonical(dir);
  auto pidsUnder = [&prefix] {
    std::vector<DWORD> pids;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return pids;
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32First(snapshot, &entry); more;
         more = ::Process32Next(snapshot, &entry)) {
      HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
      // A process that cannot be opened, for example one already gone, is skipped.
      if (process == nullptr) continue;
      char path[MAX_PATH * 4];
      // In and out: on success size holds the characters written, without the NUL.
      DWORD size = sizeof path;
      if (::QueryFullProcessImageNameA(process, 0, path, &size) &&
          Canonical(std::string(path, size)).compare(0, prefix.size(), prefix) == 0)
        pids.push_back(entry.th32ProcessID);
      ::CloseHandle(process);
    }
    ::CloseHandle(snapshot);
    return pids;
  };
  for (DWORD pid : pidsUnder()) plat::AskProcessToEnd(pid);
  if (WaitFor([&] { return pidsUnder().empty(); }, 2000)) return;
  for (DWORD pid : pidsUnder()) plat::KillProcess(pid);
  WaitFor([&] { return pidsUnder().empty(); }, 2000);
}

// Sleep itself: the C library's nanosleep disagrees with the 64-bit time_t
// this program is built with.
void SleepMs(int ms) { ::Sleep(static_cast<DWORD>(ms)); }

int ZombieChildren(uint32_t) { return 0; }

}  // namespace testutil
