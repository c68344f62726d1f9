// VarnidoAPIServer: the local HTTP API of the remote-support client package.
//
// Usage: VarnidoAPIServer [-p PORT]
// Exit code 0 after a normal end, -1 when another instance runs from the same
// folder or start-up fails.

#include <event2/event.h>

#include <csignal>

#include "api/varnido_api_server.h"
#include "host/events.h"
#include "host/log.h"
#include "host/startup.h"
#include "platform/process.h"
#include "platform/system.h"
#include "shm/shared_mem.h"

namespace {

constexpr const char* kInstanceBaseName = "VarnidoAPIServer";
constexpr const char* kAnotherInstance = "Another instance is already running!";

void RunServer(event_base* base, uint16_t port) {
  if (!base) return;
  CSignalHandler interruptHandler(SIGINT, base);
  CSignalHandler terminateHandler(SIGTERM, base);
  {
    CVarnidoAPIServer server(base, port);
    event_base_dispatch(base);
  }
  // The handlers go after the server, SIGTERM's first (reverse order).
}

}  // namespace

int main(int argc, char** argv) {
  CSharedMem* instance = OpenInstanceBlock(kInstanceBaseName);
  if (IsAnotherInstanceRunning(instance)) {
    WriteLog("%s\n", kAnotherInstance);
    plat::ShowBlockingNotice("Warning", kAnotherInstance);
    CloseInstanceBlock(instance);
    return -1;
  }

  const uint16_t port = ParsePortOption(argc, argv);
  // Every caller's connection is a descriptor: take all the system allows.
  plat::RaiseOpenFileLimit();
  int result = -1;
  if (plat::StartSocketLayer()) {
    // Clients are started and never waited for; they must not linger as
    // zombies when they end.
    plat::ReapChildrenAutomatically();
    if (event_base* base = event_base_new()) {
      RunServer(base, port);
      event_base_free(base);
      result = 0;
    }
  }
  CloseInstanceBlock(instance);
  return result;
}
