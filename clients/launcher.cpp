/*
 * Maps the two start modes of plat::StartProcess to the package's helpers: RunDetached reports the
 * outcome as 0 or -1, and RunHidden reports nothing.
 */
#include "clients/launcher.h"

#include "host/log.h"
#include "platform/process.h"

int RunDetached(const std::string& program) {
  if (program.empty()) return -1;
  return plat::StartProcess(program, std::string(), plat::StartMode::kDetached)
             ? 0
             : -1;
}

void RunHidden(const std::string& program, const std::string& args) {
  // A program of 1017 characters plus " -stop" (6) gives 1023 and still starts; one more character
  // is refused.
  const size_t length = program.size() + args.size();
  if (length > kMaxHiddenCommandLine) {
    // (%lu, not %zu: the C library of Windows knows no z.)
    WriteLog("RunHidden: command line of %lu characters is too long, not started\n",
             static_cast<unsigned long>(length));
    return;
  }
  plat::StartProcess(program, args, plat::StartMode::kHidden);
}
