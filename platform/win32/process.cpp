#include "platform/process.h"

#include <windows.h>
#include <tlhelp32.h>

#include <vector>

#include "platform/win32/win32_util.h"

namespace plat {

namespace {

using win32::ScopedHandle;

struct WindowsOfProcess {
  DWORD pid;
  std::vector<HWND> windows;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM param) {
  auto* of = reinterpret_cast<WindowsOfProcess*>(param);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner == of->pid) of->windows.push_back(window);
  return TRUE;
}

}  // namespace

bool StartProcess(const std::string& program, const std::string& args, StartMode mode) {
  if (program.empty()) return false;
  // The program is named exactly (lpApplicationName), never found by
  // trying the command line's prefixes at its blanks; the command line the
  // program sees starts with its quoted path. CreateProcessA may write into
  // the command line, so it gets a private copy.
  std::string line = "\"" + program + "\"" + args;
  std::vector<char> writable(line.begin(), line.end());
  writable.push_back('\0');

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  DWORD flags = 0;
  if (mode == StartMode::kDetached) {
    flags = DETACHED_PROCESS;
  } else {
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
  }
  PROCESS_INFORMATION info = {};
  if (!::CreateProcessA(program.c_str(), writable.data(), nullptr, nullptr, FALSE, flags,
                        nullptr, nullptr, &startup, &info))
    return false;
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return true;
}

// Nothing to collect: a process handle closed at once leaves nothing behind.
void ReapChildrenAutomatically() {}

bool SnapshotProcesses(std::vector<ProcessEntry>* out) {
  ScopedHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return false;
  out->clear();
  PROCESSENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32First(snapshot.get(), &entry); more;
       more = ::Process32Next(snapshot.get(), &entry)) {
    ProcessEntry process;
    process.pid = entry.th32ProcessID;
    process.image = entry.szExeFile;
    // The idle process has no image file.
    if (!process.image.empty() && process.pid != 0) out->push_back(process);
  }
  return true;
}

bool KillProcess(uint32_t pid) {
  ScopedHandle process(::OpenProcess(PROCESS_TERMINATE, FALSE, pid));
  return process.valid() && ::TerminateProcess(process.get(), 1);
}

bool AskProcessToEnd(uint32_t pid) {
  // A program is asked to end by closing its windows: the top-level ones and
  // the message-only ones, which EnumWindows does not list.
  WindowsOfProcess of{pid, {}};
  ::EnumWindows(&CollectWindow, reinterpret_cast<LPARAM>(&of));
  for (HWND window = ::FindWindowExA(HWND_MESSAGE, nullptr, nullptr, nullptr);
       window != nullptr; window = ::FindWindowExA(HWND_MESSAGE, window, nullptr, nullptr))
    CollectWindow(window, reinterpret_cast<LPARAM>(&of));
  bool asked = false;
  for (HWND window : of.windows)
    asked = ::PostMessageA(window, WM_CLOSE, 0, 0) || asked;
  return asked;
}

bool ProcessAlive(uint32_t pid) {
  ScopedHandle process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
  return process.valid() && ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

void SleepMs(unsigned ms) { ::Sleep(ms); }

uint32_t CurrentProcessId() { return ::GetCurrentProcessId(); }

uint32_t CurrentThreadId() { return ::GetCurrentThreadId(); }

}  // namespace plat
