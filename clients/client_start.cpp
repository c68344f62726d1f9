#include "clients/client_start.h"

#include "clients/autorun.h"
#include "clients/client_service.h"
#include "clients/launcher.h"
#include "clients/layout.h"
#include "host/settings.h"
#include "platform/paths.h"

namespace {

bool StartClient(const std::string& path, const char* missingText,
                 std::string& error) {
  // Only existence is tested: a folder of that name passes and the start
  // itself fails.
  if (!plat::PathExists(path)) {
    error = missingText;
    return false;
  }
  if (RunDetached(path) < 0) {
    error = "CreateProcess call failed!";
    return false;
  }
  return true;
}

}  // namespace

bool StartUserClient(const std::string& moduleDir, std::string& error) {
  error.clear();
  const std::string path = UserClientPath(moduleDir);
  // The user client may have installed ways of starting itself; the server
  // takes charge of it, so they go first.
  RemoveClientService(path);
  if (IsAutorunSet(path)) DeleteAutorun(path);
  return StartClient(path, "Can not find UserClient.exe!", error);
}

bool StartUserClient(std::string& error) { return StartUserClient(GetModuleDir(), error); }

bool StartSupportClient(const std::string& moduleDir, std::string& error) {
  error.clear();
  return StartClient(SupportClientPath(moduleDir), "Can not find SupportClient.exe!",
                     error);
}

bool StartSupportClient(std::string& error) {
  return StartSupportClient(GetModuleDir(), error);
}
