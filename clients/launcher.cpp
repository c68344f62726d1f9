#include "clients/launcher.h"

#include "host/log.h"
#include "platform/process.h"

int RunDetached(const std::string& commandLine) {
  if (commandLine.empty()) return -1;
  return plat::StartProcess(commandLine, plat::StartMode::kDetached) ? 0 : -1;
}

void RunHidden(const std::string& commandLine) {
  if (commandLine.size() > kMaxHiddenCommandLine) {
    WriteLog("RunHidden: command line of %zu characters is too long, not started\n",
             commandLine.size());
    return;
  }
  plat::StartProcess(commandLine, plat::StartMode::kHidden);
}
