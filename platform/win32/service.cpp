/*
 * Answers service questions through the service manager, opening it anew for each call.
 */
#include "platform/service.h"

#include <windows.h>

#include "platform/win32/win32_util.h"

namespace plat {

using win32::ScopedServiceHandle;

bool CanOpenServiceManager() {
  ScopedServiceHandle manager(::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  return manager.valid();
}

bool ServiceInstalled(const std::string& name) {
  // Every call asks for full manager access, so without that right an installed service is
  // reported as missing too.
  ScopedServiceHandle manager(::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager.valid() || name.empty()) return false;
  ScopedServiceHandle service(::OpenServiceA(manager.get(), name.c_str(), SERVICE_QUERY_STATUS));
  return service.valid();
}

bool QueryServiceState(const std::string& name, uint32_t* state) {
  ScopedServiceHandle manager(::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager.valid() || name.empty()) return false;
  ScopedServiceHandle service(::OpenServiceA(manager.get(), name.c_str(), SERVICE_QUERY_STATUS));
  if (!service.valid()) return false;
  SERVICE_STATUS status;
  if (!::QueryServiceStatus(service.get(), &status)) return false;
  *state = status.dwCurrentState;
  return true;
}

}  // namespace plat
