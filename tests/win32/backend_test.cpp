// The Windows backend against the system's own objects (under Wine on the
// build machine): named mappings, message-only windows, the registry, the
// service manager, profile files and the process list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/service.h"
#include "platform/service_setup.h"
#include "platform/shared_memory.h"
#include "platform/window.h"
#include "support/test_util.h"

namespace {

constexpr char kHoldEnv[] = "VND_TEST_HOLD_BLOCK";

// Run as a child with kHoldEnv set: create that mapping, write into it and
// keep it until killed.
struct BlockHolder {
  // Global constructor, run before any test. In a normal run the variable is unset and it returns;
  // in the child it never returns, so no test runs there.
  BlockHolder() {
    const char* name = std::getenv(kHoldEnv);
    if (name == nullptr || *name == '\0') return;
    // 64 bytes, matching the 64-byte view the parent maps.
    plat::SharedMapping* mapping = plat::CreateSharedMapping(name, 64);
    char* view = mapping ? static_cast<char*>(plat::MapSharedView(mapping, 64)) : nullptr;
    if (view != nullptr) std::strcpy(view, "held by the child");
    for (;;) plat::SleepMs(1000);
  }
} g_holder;

// The process id in the name keeps concurrent runs from sharing objects.
std::string Unique(const std::string& what) {
  return what + std::to_string(plat::CurrentProcessId());
}

std::string SelfPath() { return plat::ProgramPath(); }

TEST(Win32Backend, NamedBlockIsSharedAndGoesWithItsLastHolder) {
  const std::string name = "Global\\" + Unique("vndtest_block");
  // A null result first proves no block is left over from an earlier run.
  EXPECT_EQ(plat::OpenSharedMapping(name), nullptr);
  testutil::ChildProcess child;
  ASSERT_TRUE(child.Start({SelfPath()}, {{kHoldEnv, name}}));
  plat::SharedMapping* mapping = nullptr;
  // The child creates the block only after it starts, so opening is retried for up to 10 s; the
  // assignment inside the lambda keeps the handle that finally opened.
  ASSERT_TRUE(testutil::WaitFor([&] { return (mapping = plat::OpenSharedMapping(name)) != nullptr; },
                                10000));
  void* view = plat::MapSharedView(mapping, 64);
  ASSERT_NE(view, nullptr);
  // The child writes after creating the block, so the text is awaited as well.
  ASSERT_TRUE(testutil::WaitFor(
      [&] { return std::string(static_cast<const char*>(view)) == "held by the child"; }, 5000));
  // Killed, the child lets go; this process still holds the block.
  ASSERT_TRUE(child.Kill());
  int code = 0;
  ASSERT_TRUE(child.Wait(5000, &code));
  // After the child is reaped, the name still opens because this process holds the mapping and a
  // view.
  plat::SharedMapping* again = plat::OpenSharedMapping(name);
  ASSERT_NE(again, nullptr);
  plat::CloseSharedMapping(again);
  plat::UnmapSharedView(view, 64);
  plat::CloseSharedMapping(mapping);
  // The last holder is gone, and so is the block.
  EXPECT_EQ(plat::OpenSharedMapping(name), nullptr);
}

TEST(Win32Backend, ViewLargerThanTheMappingIsRefused) {
  const std::string name = "Local\\" + Unique("vndtest_small");
  plat::SharedMapping* small = plat::CreateSharedMapping(name, 8);
  ASSERT_NE(small, nullptr);
  plat::SharedMapping* same = plat::CreateSharedMapping(name, 4096);  // opens the existing one
  ASSERT_NE(same, nullptr);
  // Opening with a larger size leaves the mapping at its first size, so the test expects a
  // 16384-byte view to be refused while an 8-byte view works.
  EXPECT_EQ(plat::MapSharedView(same, 4096 * 4), nullptr);
  void* view = plat::MapSharedView(same, 8);
  EXPECT_NE(view, nullptr);
  plat::UnmapSharedView(view, 8);
  plat::CloseSharedMapping(same);
  plat::CloseSharedMapping(small);
}

// A stand-in client in a folder of its own, with its journal there.
class StandinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own copy of the client in a fresh folder, so the client's journal is
    // written next to that copy and read back from there.
    ASSERT_TRUE(testutil::CloneFile(VND_USERCLIENT_BIN, dir_ / "UserClient.exe"));
  }
  std::string Journal() const { return testutil::ReadFile(dir_ / "UserClient.journal"); }
  // True once the client has started with VND_SYSTEM_ROOT set to the fixture's root and its
  // journal shows "state 2" within 10 s. The journal is reread on each poll.
  bool Started(testutil::ChildProcess& client) {
    return client.Start({dir_ / "UserClient.exe"}, {{"VND_SYSTEM_ROOT", root_.path()}}) &&
           testutil::WaitFor([&] { return Journal().find("state 2") != std::string::npos; },
                             10000);
  }
  // Members are destroyed in reverse order, so dir_ is removed before root_; each test's client is
  // a local and is ended before either.
  testutil::ScopedSystemRoot root_;
  testutil::TempDir dir_{"vndwin"};
};

TEST_F(StandinTest, MessageReachesAnotherProcesssMessageOnlyWindow) {
  testutil::ChildProcess client;
  ASSERT_TRUE(Started(client));
  // The client published the handle the system gave its window.
  plat::SharedMapping* item = plat::OpenSharedMapping("Global\\vndapi_userclientcallbackwin");
  ASSERT_NE(item, nullptr);
  // 28 bytes are mapped, and the window handle is read as decimal text starting at offset 4;
  // strtoul yields 0 when no digits are there, which the next check rejects.
  const char* view = static_cast<const char*>(plat::MapSharedView(item, 24 + 4));
  ASSERT_NE(view, nullptr);
  const plat::WindowHandle window = std::strtoul(view + 4, nullptr, 10);
  ASSERT_NE(window, 0u);
  // The client must journal both the message number and wparam 7.
  ASSERT_TRUE(plat::PostWindowMessage(window, 5000, 7, 0));
  EXPECT_TRUE(testutil::WaitFor(
      [&] { return Journal().find("message 5000 wparam=7") != std::string::npos; }, 5000));
  // The close message alone must make the client exit with code 0.
  ASSERT_TRUE(plat::PostWindowMessage(window, plat::kCloseMessage, 0, 0));
  int code = -1;
  EXPECT_TRUE(client.Wait(5000, &code));
  EXPECT_EQ(code, 0);
  plat::UnmapSharedView(const_cast<char*>(view), 28);
  plat::CloseSharedMapping(item);
}

TEST_F(StandinTest, AskingToEndClosesTheWindowsOfThatProcessOnly) {
  testutil::ChildProcess client;
  ASSERT_TRUE(Started(client));
  plat::MessageWindow own;
  ASSERT_TRUE(own.ok());
  // A message window of this process exists first; after the client ends, an empty 100 ms Receive
  // on it shows the end request went only to the client's windows.
  ASSERT_TRUE(plat::AskProcessToEnd(client.pid()));
  int code = -1;
  EXPECT_TRUE(client.Wait(5000, &code));
  EXPECT_NE(Journal().find("message 16 wparam=0"), std::string::npos);
  EXPECT_NE(Journal().find("exit"), std::string::npos);
  plat::WindowMessage message;
  EXPECT_FALSE(own.Receive(&message, 100));
  EXPECT_FALSE(plat::ProcessAlive(client.pid()));
}

TEST(Win32Backend, SnapshotListsThisProcessByImageName) {
  std::vector<plat::ProcessEntry> processes;
  ASSERT_TRUE(plat::SnapshotProcesses(&processes));
  bool found = false;
  for (const plat::ProcessEntry& entry : processes)
    found = found || (entry.pid == plat::CurrentProcessId() && entry.image == "test_win32.exe");
  EXPECT_TRUE(found);
  EXPECT_TRUE(plat::ProcessAlive(plat::CurrentProcessId()));
}

TEST(Win32Backend, StartProcessRunsExactlyTheNamedProgram) {
  // The folder name has a blank, so the program path must be passed intact for the start to work;
  // a missing program must fail instead.
  testutil::TempDir dir("vnd win");  // a blank in the folder name
  ASSERT_TRUE(testutil::CloneFile(VND_USERCLIENT_BIN, dir / "UserClient.exe"));
  EXPECT_FALSE(plat::StartProcess(dir / "missing.exe", "", plat::StartMode::kHidden));
  ASSERT_TRUE(plat::StartProcess(dir / "UserClient.exe", " -remove", plat::StartMode::kHidden));
  EXPECT_TRUE(testutil::WaitFor(
      [&] {
        return testutil::ReadFile(dir / "UserClient.journal").find("args=-remove") !=
               std::string::npos;
      },
      10000));
}

TEST(Win32Backend, RunValueIsReadAndDeleted) {
  const std::string key = "Software\\VarnidoTest\\" + Unique("Run");
  const std::string data = "\"C:\\Pkg\\UserClient\\UserClient.exe\" -autorun";
  std::string read;
  // The key does not exist yet, so the first read fails.
  EXPECT_FALSE(plat::ReadRegistryValue(key, "UserClient", &read));
  ASSERT_TRUE(plat::WriteRegistryValue(key, "UserClient", data));
  // A string value reads back with its terminating NUL byte.
  const std::string nul(1, '\0');
  ASSERT_TRUE(plat::ReadRegistryValue(key, "UserClient", &read));
  EXPECT_EQ(read, data + nul);
  // Longer than the first 512-byte read.
  const std::string longer(700, 'x');
  ASSERT_TRUE(plat::WriteRegistryValue(key, "Long", longer));
  ASSERT_TRUE(plat::ReadRegistryValue(key, "Long", &read));
  EXPECT_EQ(read, longer + nul);
  EXPECT_TRUE(plat::DeleteRegistryValue(key, "UserClient"));
  EXPECT_FALSE(plat::ReadRegistryValue(key, "UserClient", &read));
  // A second delete of the same value fails.
  EXPECT_FALSE(plat::DeleteRegistryValue(key, "UserClient"));
  EXPECT_TRUE(plat::DeleteRegistryValue(key, "Long"));
}

TEST(Win32Backend, ServiceStatesThroughTheStandinService) {
  const std::string name = Unique("VND Test Service ");
  // The loop's first SetServiceState has to install the service, since it is absent before and
  // installed after.
  plat::RemoveService(name);  // left over by an earlier run that failed
  uint32_t state = 0;
  EXPECT_TRUE(plat::CanOpenServiceManager());
  EXPECT_FALSE(plat::ServiceInstalled(name));
  EXPECT_FALSE(plat::QueryServiceState(name, &state));
  for (uint32_t wanted : {plat::kServiceRunning, plat::kServicePaused, plat::kServiceStopPending,
                          plat::kServiceStopped, plat::kServiceRunning}) {
    const bool set = plat::SetServiceState(name, wanted);
    // Queried before the assert so a failure message shows the state the service manager reported.
    plat::QueryServiceState(name, &state);
    ASSERT_TRUE(set) << "wanted " << wanted << ", reported " << state;
    ASSERT_TRUE(plat::QueryServiceState(name, &state));
    EXPECT_EQ(state, wanted);
  }
  EXPECT_TRUE(plat::ServiceInstalled(name));
  EXPECT_TRUE(plat::RemoveService(name));
  EXPECT_FALSE(plat::ServiceInstalled(name));
  EXPECT_FALSE(plat::RemoveService(name));
}

TEST(Win32Backend, ProfileFunctions) {
  testutil::TempDir dir("vndini");
  const std::string path = dir / "agent.cnf";
  // A missing file gives the default.
  EXPECT_EQ(plat::ReadProfileString("AGENT_INFO", "agent_name", "none", 1024, path), "none");
  ASSERT_TRUE(testutil::WriteFile(path, "[other]\nagent_name=x\n[Agent_Info]\n Agent_Name = \"acme\" \n"));
  // Section and key match regardless of case, and the blanks and quotes around the value are
  // dropped.
  EXPECT_EQ(plat::ReadProfileString("AGENT_INFO", "agent_name", "", 1024, path), "acme");
  // The size counts the terminating NUL, so 3 leaves "ac".
  EXPECT_EQ(plat::ReadProfileString("AGENT_INFO", "agent_name", "", 3, path), "ac");
  ASSERT_TRUE(plat::WriteProfileValue("AGENT_INFO", "agent_sdk_password", "", path));
  ASSERT_TRUE(plat::WriteProfileValue("AGENT_INFO", "agent_name", "new", path));
  EXPECT_EQ(plat::ReadProfileString("AGENT_INFO", "agent_name", "", 1024, path), "new");
  // Writing to AGENT_INFO leaves the same key in [other] alone.
  EXPECT_EQ(plat::ReadProfileString("other", "agent_name", "", 1024, path), "x");
  // An empty value is still written, as "agent_sdk_password=".
  EXPECT_NE(testutil::ReadFile(path).find("agent_sdk_password="), std::string::npos);
  // A missing folder is not created.
  EXPECT_FALSE(plat::WriteProfileValue("s", "k", "v", dir / "no\\such\\x.ini"));
}

TEST(Win32Backend, PathsAndPrivateFiles) {
  EXPECT_NE(plat::ProgramPath().find("test_win32.exe"), std::string::npos);
  EXPECT_EQ(plat::kPathSep, '\\');
  {
    // An empty value unsets the variable, so the fixed paths on drive C apply.
    testutil::ScopedEnv unset("VND_SYSTEM_ROOT", "");
    EXPECT_EQ(plat::LogFilePath(), "C:\\VarnidoAPIServer.log");
    EXPECT_EQ(plat::DebugMarkerPath(), "C:\\VarnidoAPIServer_EnableDebug");
  }
  testutil::TempDir dir("vndpriv");
  {
    testutil::ScopedEnv root("VND_SYSTEM_ROOT", dir.path());
    // With the root set, the log file lives directly under it.
    EXPECT_EQ(plat::LogFilePath(), dir.path() + "\\VarnidoAPIServer.log");
  }
  // Made when missing; an existing file keeps its contents. (Wine keeps the
  // access list but does not enforce it.)
  EXPECT_TRUE(plat::MakeFilePrivate(dir / "new.cnf"));
  EXPECT_TRUE(testutil::FileExists(dir / "new.cnf"));
  ASSERT_TRUE(testutil::WriteFile(dir / "old.cnf", "[AGENT_INFO]\nagent_name=a\n"));
  EXPECT_TRUE(plat::MakeFilePrivate(dir / "old.cnf"));
  EXPECT_EQ(testutil::ReadFile(dir / "old.cnf"), "[AGENT_INFO]\nagent_name=a\n");
  // As with profile files, a missing folder is not created, so the call fails.
  EXPECT_FALSE(plat::MakeFilePrivate(dir / "no\\such\\x.cnf"));
}

}  // namespace
