// The user client's own service "QRS Service", which the server retires
// before it starts the user client itself.
#pragma once

#include <cstdint>
#include <string>

constexpr const char* kClientServiceName = "QRS Service";

// The current state of "QRS Service" (the service manager's numbers: 1
// stopped, 4 running, ...). False when the manager cannot be opened with full
// access, the service is not installed or its state cannot be read.
bool QueryClientServiceState(uint32_t& state);

// How long RemoveClientService waits for a running service to stop.
struct ServiceStopWait {
  unsigned pollMs = 1000;    // pause between two queries
  unsigned limitMs = 30000;  // after this the service is removed anyway
};

// When "QRS Service" is installed (and the manager can be opened with full
// access): if it runs, starts the user client with " -stop" and waits until
// the service reports stopped, can no longer be queried, or wait.limitMs has
// passed; then, in every case, starts the user client with " -remove" and
// does not wait for it. Otherwise does nothing. Blocks the caller for the
// wait; failures are not reported.
void RemoveClientService(const std::string& userClientPath,
                         const ServiceStopWait& wait);
void RemoveClientService(const std::string& userClientPath);  // default wait
