// Stand-in for the process-ending program, TerminateProcess.exe <image name>:
// asks every process with exactly that image name (case-sensitive) to end,
// and ends at once those still there after a short grace.
#include <string>
#include <vector>

#include "common/journal.h"
#include "platform/process.h"

namespace {

constexpr unsigned kGraceMs = 1000;
constexpr unsigned kPollMs = 50;

}  // namespace

int main(int argc, char** argv) {
  const CJournal journal("TerminateProcess");
  journal.Write(StartLine(argc, argv));
  // The caller passes the name unquoted, so a name with blanks arrives in
  // pieces.
  std::string image;
  for (int i = 1; i < argc; ++i) image += (i > 1 ? " " : "") + std::string(argv[i]);
  if (image.empty()) {
    journal.Write("exit no image name");
    return 1;
  }

  std::vector<plat::ProcessEntry> processes;
  if (!plat::SnapshotProcesses(&processes)) {
    journal.Write("exit no process list");
    return 1;
  }
  const uint32_t self = plat::CurrentProcessId();
  std::vector<uint32_t> asked;
  for (const plat::ProcessEntry& entry : processes) {
    if (entry.image != image || entry.pid == self) continue;
    if (plat::AskProcessToEnd(entry.pid)) {
      journal.Write("term pid=" + std::to_string(entry.pid));
      asked.push_back(entry.pid);
    }
  }

  for (unsigned waited = 0; waited < kGraceMs; waited += kPollMs) {
    bool anyAlive = false;
    for (uint32_t pid : asked) anyAlive = anyAlive || plat::ProcessAlive(pid);
    if (!anyAlive) break;
    plat::SleepMs(kPollMs);
  }
  for (uint32_t pid : asked) {
    if (plat::ProcessAlive(pid) && plat::KillProcess(pid))
      journal.Write("kill pid=" + std::to_string(pid));
  }
  journal.Write("exit");
  return 0;
}
