#include "clients/processes.h"

#include <vector>

#include "clients/launcher.h"
#include "clients/layout.h"
#include "host/settings.h"
#include "platform/paths.h"
#include "platform/process.h"

bool FindProcess(const std::string& imageName) {
  std::vector<plat::ProcessEntry> processes;
  if (!plat::SnapshotProcesses(&processes)) return false;
  for (const plat::ProcessEntry& entry : processes) {
    if (entry.image == imageName) return true;
  }
  return false;
}

void TerminateClient(const std::string& moduleDir, const std::string& imageName) {
  if (imageName.empty()) return;
  std::string program = UserTerminatePath(moduleDir);
  // The fallback is not checked: when it is missing too the start fails,
  // which the caller cannot act on anyway.
  if (!plat::PathExists(program)) program = SupportTerminatePath(moduleDir);
  RunHidden(program, " " + imageName);
}

void TerminateClient(const std::string& imageName) {
  TerminateClient(GetModuleDir(), imageName);
}

void StopSupportClient() { TerminateClient(kSupportClientImage); }

void StopUserClient() { TerminateClient(kUserClientImage); }
