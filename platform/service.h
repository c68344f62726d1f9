// The service manager, as far as the server uses it: is a service installed,
// and in which state is it. State numbers are the system's own.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

constexpr uint32_t kServiceStopped = 1;
constexpr uint32_t kServiceStartPending = 2;
constexpr uint32_t kServiceStopPending = 3;
constexpr uint32_t kServiceRunning = 4;
constexpr uint32_t kServicePaused = 7;

// True when this process may open the service manager with full access.
bool CanOpenServiceManager();

// True when a service of that name is installed (can be opened for status).
bool ServiceInstalled(const std::string& name);

// Current state of an installed service. False when it cannot be read.
bool QueryServiceState(const std::string& name, uint32_t* state);

}  // namespace plat
