// Stand-in for the user client, UserClient.exe.
//
//   UserClient.exe            publishes a local ID, its window and state "2",
//                             then serves commands until "exit" or SIGTERM
//   UserClient.exe -autorun   the same (the way it starts at logon)
//   UserClient.exe -install   installs its service "QRS Service", running
//   UserClient.exe -stop      stops the service: stop pending, then stopped
//   UserClient.exe -remove    uninstalls the service
#include <string>

#include "common/client_common.h"
#include "platform/process.h"
#include "platform/service.h"
#include "platform/service_setup.h"

namespace {

constexpr const char* kServiceName = "QRS Service";
// Long enough for a watcher polling the service to see it pass through.
constexpr unsigned kStopPendingMs = 300;

int Install(const CJournal& journal) {
  journal.Write("service state 4");
  return plat::SetServiceState(kServiceName, plat::kServiceRunning) ? 0 : 1;
}

int Stop(const CJournal& journal) {
  // Stopping must not install a service that is not there.
  if (!plat::ServiceInstalled(kServiceName)) {
    journal.Write("service not installed");
    return 1;
  }
  // Journalled before each change, so that a line never follows what a
  // watcher has already acted on.
  journal.Write("service state 3");
  plat::SetServiceState(kServiceName, plat::kServiceStopPending);
  plat::SleepMs(kStopPendingMs);
  journal.Write("service state 1");
  return plat::SetServiceState(kServiceName, plat::kServiceStopped) ? 0 : 1;
}

int Remove(const CJournal& journal) {
  if (!plat::RemoveService(kServiceName)) {
    journal.Write("service not removed");
    return 1;
  }
  journal.Write("service removed");
  return 0;
}

// Nine digits that stay the same for the whole run.
std::string LocalId() {
  return std::to_string(100000000u + plat::CurrentProcessId() % 900000000u);
}

}  // namespace

int main(int argc, char** argv) {
  const CJournal journal("UserClient");
  journal.Write(StartLine(argc, argv));
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "-install") return Install(journal);
  if (mode == "-stop") return Stop(journal);
  if (mode == "-remove") return Remove(journal);

  CStandinClient client({"UserClient", "UserClientCallBackWin", "UserClientState"});
  client.items().Write("LocalUserClientID", LocalId());
  if (!client.Open()) return 1;
  client.SetState("2");
  return client.Run([&client] { client.SetState("2"); });
}
