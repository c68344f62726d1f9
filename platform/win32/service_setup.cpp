#include "platform/service_setup.h"

#include <windows.h>

#include "platform/paths.h"
#include "platform/service.h"
#include "platform/win32/win32_util.h"

namespace plat {

namespace {

using win32::ScopedKey;
using win32::ScopedServiceHandle;

// The state a stand-in service is asked to report lives in a value of the
// service's own registry key, which the service polls. Controls cannot carry
// it: a service in a pending state accepts none.
constexpr char kStateValue[] = "VarnidoStandinState";
constexpr DWORD kPollMs = 20;
// WaitForState checks at 0, 20, ... 10000 ms of sleep: 501 checks and 500 sleeps before it gives
// up.
constexpr DWORD kReachMs = 10000;

std::string ServiceKey(const std::string& name) {
  return "SYSTEM\\CurrentControlSet\\Services\\" + name;
}

bool WriteWantedState(const std::string& name, DWORD state) {
  ScopedKey key;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, ServiceKey(name).c_str(), 0, KEY_SET_VALUE,
                      key.receive()) != ERROR_SUCCESS)
    return false;
  return ::RegSetValueExA(key.get(), kStateValue, 0, REG_DWORD,
                          reinterpret_cast<const BYTE*>(&state), sizeof state) == ERROR_SUCCESS;
}

// A missing value and an unopenable key both give 0, which no service state uses, so callers treat
// 0 as nothing asked.
DWORD ReadWantedState(const std::string& name) {
  ScopedKey key;
  DWORD state = 0, size = sizeof state;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, ServiceKey(name).c_str(), 0, KEY_QUERY_VALUE,
                      key.receive()) != ERROR_SUCCESS ||
      ::RegQueryValueExA(key.get(), kStateValue, nullptr, nullptr,
                         reinterpret_cast<BYTE*>(&state), &size) != ERROR_SUCCESS)
    return 0;
  return state;
}

bool CurrentState(SC_HANDLE service, DWORD* state) {
  SERVICE_STATUS status;
  if (!::QueryServiceStatus(service, &status)) return false;
  *state = status.dwCurrentState;
  return true;
}

bool WaitForState(SC_HANDLE service, DWORD wanted) {
  for (DWORD waited = 0;; waited += kPollMs) {
    DWORD state = 0;
    if (CurrentState(service, &state) && state == wanted) return true;
    if (waited >= kReachMs) return false;
    ::Sleep(kPollMs);
  }
}

// The service being served by this process (one per process).
struct Served {
  std::string name;
  SERVICE_STATUS_HANDLE status = nullptr;
};
Served g_served;

void Report(DWORD state) {
  SERVICE_STATUS status = {};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  // Only a running service offers Stop; a pending or paused report accepts no controls.
  status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  ::SetServiceStatus(g_served.status, &status);
}

DWORD WINAPI OnControl(DWORD control, DWORD, void*, void*) {
  // Stop is not reported here: it becomes the wanted state, and the polling loop in ServiceMain
  // reports stopped within one poll and returns.
  if (control == SERVICE_CONTROL_STOP) {
    WriteWantedState(g_served.name, SERVICE_STOPPED);
    return NO_ERROR;
  }
  return control == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
}

void WINAPI ServiceMain(DWORD argc, char** argv) {
  // A program of its own serves the service it was started as, whatever
  // name its table gave.
  if (argc > 0 && argv[0] != nullptr && argv[0][0] != '\0') g_served.name = argv[0];
  g_served.status = ::RegisterServiceCtrlHandlerExA(g_served.name.c_str(), &OnControl, nullptr);
  if (g_served.status == nullptr) return;
  // A start asks for running unless another state was asked for with it.
  DWORD reported = ReadWantedState(g_served.name);
  // A leftover stopped value, as RemoveService or a Stop control writes it, would end a fresh
  // start at once, so it is turned into running. A 2 written by SetServiceState before the start
  // is reported as start pending instead.
  if (reported == 0 || reported == SERVICE_STOPPED) {
    reported = SERVICE_RUNNING;
    WriteWantedState(g_served.name, reported);
  }
  Report(reported);
  while (reported != SERVICE_STOPPED) {
    ::Sleep(kPollMs);
    const DWORD wanted = ReadWantedState(g_served.name);
    if (wanted != 0 && wanted != reported) Report(reported = wanted);
  }
}

}  // namespace

bool SetServiceState(const std::string& name, uint32_t state) {
  if (name.empty()) return false;
  ScopedServiceHandle manager(::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager.valid()) return false;
  ScopedServiceHandle service(::OpenServiceA(manager.get(), name.c_str(), SERVICE_ALL_ACCESS));
  if (!service.valid()) {
    // The quotes keep a folder with blanks in one piece; FolderOf leaves the trailing backslash.
    const std::string program =
        "\"" + win32::FolderOf(ProgramPath()) + "QRSService.exe\"";
    service.reset(::CreateServiceA(manager.get(), name.c_str(), name.c_str(),
                                   SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                   SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, program.c_str(),
                                   nullptr, nullptr, nullptr, nullptr, nullptr));
    if (!service.valid()) return false;
  }
  // Written before any start, so ServiceMain's first read already sees it.
  if (!WriteWantedState(name, state)) return false;
  DWORD current = 0;
  if (!CurrentState(service.get(), &current)) return false;
  // Only a stopped service is started; a running one asked for 7 just finds the new value and
  // reports paused within one poll.
  if (current == SERVICE_STOPPED && state != SERVICE_STOPPED &&
      !::StartServiceA(service.get(), 0, nullptr))
    return false;
  return WaitForState(service.get(), state);
}

bool RemoveService(const std::string& name) {
  if (name.empty()) return false;
  ScopedServiceHandle manager(::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager.valid()) return false;
  ScopedServiceHandle service(::OpenServiceA(manager.get(), name.c_str(), SERVICE_ALL_ACCESS));
  if (!service.valid()) return false;
  // A running service would only be marked for deletion: it stops first.
  DWORD current = 0;
  // Stopping goes through the registry value rather than a control, since a pending service
  // accepts none; whether or not it stops in time, deletion is tried.
  if (CurrentState(service.get(), &current) && current != SERVICE_STOPPED &&
      WriteWantedState(name, SERVICE_STOPPED))
    WaitForState(service.get(), SERVICE_STOPPED);
  return ::DeleteService(service.get());
}

bool ServeStandinService(const std::string& name) {
  g_served.name = name;
  SERVICE_TABLE_ENTRYA table[] = {{const_cast<char*>(g_served.name.c_str()), &ServiceMain},
                                  {nullptr, nullptr}};
  return ::StartServiceCtrlDispatcherA(table);
}

}  // namespace plat
