// Processes: starting programs, the process list, the current process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

enum class StartMode {
  kDetached,  // own session, no console, standard streams on the null device
  kHidden,    // no window, standard streams on the null device
};

// Starts the program file `program`, exactly that path (a path with blanks
// needs no quoting, and no shorter path is ever tried), with the argument
// text `args` ("" or, as on a command line, blank-separated arguments after a
// leading blank; double quotes group blanks into one argument). Does not wait
// for it. True when the program was executed; false when it could not be.
// Leaves no process handle behind.
bool StartProcess(const std::string& program, const std::string& args,
                  StartMode mode);

// Arranges that children this process starts are reaped by the system when
// they end. Programs that start others call it once at start-up.
void ReapChildrenAutomatically();

struct ProcessEntry {
  uint32_t pid = 0;
  std::string image;  // image file name: bare name, no folder
};

// Snapshot of every process of the machine. Processes without an image file
// (kernel threads, processes that have ended but are not yet collected) are
// left out. False when none can be taken.
bool SnapshotProcesses(std::vector<ProcessEntry>* out);

// Ends a process at once. False when it could not be signalled.
bool KillProcess(uint32_t pid);
// Asks a process to end. False when it could not be signalled.
bool AskProcessToEnd(uint32_t pid);
// True while the process exists (zombies count as gone).
bool ProcessAlive(uint32_t pid);

void SleepMs(unsigned ms);
uint32_t CurrentProcessId();
uint32_t CurrentThreadId();

}  // namespace plat
