#include <gtest/gtest.h>

#include "clients/client_service.h"
#include "clients/client_test_util.h"
#include "clients/layout.h"
#include "platform/process.h"
#include "platform/service.h"

using namespace clienttest;

namespace {

// Quick enough for tests; the bound is what the time-out case runs into.
const ServiceStopWait kTestWait = {50, 600};

struct ServiceCase {
  const char* name;
  bool manager;       // the service manager's folder exists
  const char* state;  // the service file's contents; null: not installed
  const char* onStop; // what the user client does with " -stop"
  std::vector<std::string> calls;  // switch and service state seen by each run
};

class RemoveClientServiceTest : public ::testing::TestWithParam<ServiceCase> {};

}  // namespace

// The user client is a script that notes each switch with the service state
// it finds, then acts on " -stop" as the case says.
TEST_P(RemoveClientServiceTest, SwitchesFollowTheServiceState) {
  const ServiceCase& c = GetParam();
  SystemRoot root(c.manager);
  TempDir dir;
  MakeFolders(dir.path() + "UserClient");
  const std::string path = UserClientPath(dir.path());
  const std::string calls = dir.path() + "calls";
  InstallScript(path, "SVC=\"" + root.ServiceFile() + "\"\n" +
                          "printf '%s\\n' \"$1 $(cat \"$SVC\" 2>/dev/null)\" >> " + calls + "\n" +
                          "if [ \"$1\" = -stop ]; then " + c.onStop + "; fi\n");
  if (c.state != nullptr) WriteFile(root.ServiceFile(), c.state);

  RemoveClientService(path, kTestWait);
  // " -remove" is not waited for; a later run marks the end of the calls.
  plat::StartProcess(path, " -end", plat::StartMode::kHidden);
  ASSERT_TRUE(WaitFor([&] { return ReadLines(calls).size() == c.calls.size() + 1; }))
      << ReadFile(calls);
  plat::SleepMs(100);
  std::vector<std::string> seen;
  for (const std::string& line : ReadLines(calls))
    if (line.compare(0, 4, "-end") != 0) seen.push_back(line);
  EXPECT_EQ(c.calls, seen);
}

INSTANTIATE_TEST_SUITE_P(
    States, RemoveClientServiceTest,
    ::testing::Values(
        ServiceCase{"RunningStopsThenIsRemoved", true, "4",
                    "sleep 0.2; printf 3 > \"$SVC\"; sleep 0.2; printf 1 > \"$SVC\"",
                    {"-stop 4", "-remove 1"}},
        ServiceCase{"RunningThatNeverStopsIsRemovedAfterTheBound", true, "4", ":",
                    {"-stop 4", "-remove 4"}},
        ServiceCase{"VanishingWhileStoppingEndsTheWait", true, "4", "rm -f \"$SVC\"",
                    {"-stop 4", "-remove "}},
        ServiceCase{"StoppedIsOnlyRemoved", true, "1", ":", {"-remove 1"}},
        ServiceCase{"StopPendingIsOnlyRemoved", true, "3", ":", {"-remove 3"}},
        ServiceCase{"PausedIsOnlyRemoved", true, "7", ":", {"-remove 7"}},
        ServiceCase{"NotInstalledGetsNothing", true, nullptr, ":", {}},
        ServiceCase{"NoServiceManagerGetsNothing", false, nullptr, ":", {}}),
    [](const ::testing::TestParamInfo<ServiceCase>& info) { return info.param.name; });

TEST(QueryClientServiceState, ReadsTheStateOfAnInstalledService) {
  SystemRoot root;
  uint32_t state = 99;
  EXPECT_FALSE(QueryClientServiceState(state));
  WriteFile(root.ServiceFile(), "4");
  ASSERT_TRUE(QueryClientServiceState(state));
  EXPECT_EQ(4u, state);
  WriteFile(root.ServiceFile(), "not a state");
  state = 99;
  EXPECT_FALSE(QueryClientServiceState(state));
  EXPECT_EQ(99u, state);
}

// The whole way with the user client stand-in: it installs its service,
// then the server's side stops and removes it.
TEST(RemoveClientService, UserClientStandInStopsAndRemovesItsService) {
  SystemRoot root;
  TempDir dir;
  MakeFolders(dir.path() + "UserClient");
  const std::string path = UserClientPath(dir.path());
  InstallProgram(VND_USERCLIENT_BIN, path);
  ASSERT_TRUE(plat::StartProcess(path, " -install", plat::StartMode::kHidden));
  ASSERT_TRUE(WaitFor([&] { return ReadFile(root.ServiceFile()) == "4"; }));

  RemoveClientService(path, kTestWait);
  ASSERT_TRUE(WaitFor([&] { return !Exists(root.ServiceFile()); }));
  const std::string journal = dir.path() + "UserClient/UserClient.journal";
  ASSERT_TRUE(WaitFor([&] { return ReadLines(journal).size() == 7; })) << ReadFile(journal);
  EXPECT_EQ((std::vector<std::string>{"start pid=N args=-install", "service state 4",
                                      "start pid=N args=-stop", "service state 3",
                                      "service state 1", "start pid=N args=-remove",
                                      "service removed"}),
            WithoutPids(ReadLines(journal)));
}
