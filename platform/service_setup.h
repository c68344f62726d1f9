// Installing and driving a service. Only the client package's stand-ins and
// tests do this; the server only looks at services (platform/service.h).
#pragma once

#include <cstdint>
#include <string>

namespace plat {

// Brings the service to `state` (a state number of platform/service.h),
// installing it first when it is missing. Where services are programs of
// their own (Windows) the service installed here runs the stand-in service
// program "QRSService.exe" from the calling program's folder, and this
// returns once the service reports the state (false when it does not
// within a few seconds).
bool SetServiceState(const std::string& name, uint32_t state);

// Uninstalls the service (stopping it first where that is needed). False
// when it was not installed or could not be removed.
bool RemoveService(const std::string& name);

// The body of the stand-in service program: serves the service it was
// started as (`name` where the system does not tell),
// reporting each state asked for through SetServiceState, and returns once
// it has reported the stopped state. False at once where services are no
// programs of their own, or when the process was not started as a service.
bool ServeStandinService(const std::string& name);

}  // namespace plat
