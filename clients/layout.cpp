/*
 * Builds every client package path by appending a fixed folder, the platform separator and a file
 * name to the module directory; the forms without an argument read GetModuleDir().
 */
#include "clients/layout.h"

#include "host/settings.h"
#include "platform/paths.h"

namespace {

std::string PackagePath(const std::string& moduleDir, const char* folder,
                        const char* file) {
  // With "/srv/" and a separator "/" this gives "/srv/UserClient/UserClient.exe", but "/srv" would
  // give "/srvUserClient/UserClient.exe".
  return moduleDir + folder + plat::kPathSep + file;
}

}  // namespace

std::string UserClientPath(const std::string& moduleDir) {
  return PackagePath(moduleDir, "UserClient", kUserClientImage);
}

std::string SupportClientPath(const std::string& moduleDir) {
  return PackagePath(moduleDir, "SupportClient", kSupportClientImage);
}

// Both terminate paths share one image name and differ only in their folder.
std::string UserTerminatePath(const std::string& moduleDir) {
  return PackagePath(moduleDir, "UserClient", kTerminateProcessImage);
}

std::string SupportTerminatePath(const std::string& moduleDir) {
  return PackagePath(moduleDir, "SupportClient", kTerminateProcessImage);
}

std::string AgentInfoFilePath(const std::string& moduleDir) {
  return PackagePath(moduleDir, "SupportClient", "languageagent.cnf");
}

std::string UserClientPath() { return UserClientPath(GetModuleDir()); }

std::string SupportClientPath() { return SupportClientPath(GetModuleDir()); }
