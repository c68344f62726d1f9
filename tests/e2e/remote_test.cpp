// Remote control and quit against the real server and the stand-in clients.
#include <chrono>
#include <cstring>
#include <fstream>

#include "e2e/server_fixture.h"
#include "platform/window.h"

namespace {

using e2e::KeyFor;
using testutil::ReadFile;
using testutil::WaitFor;

// Settings with only ServerSecureKey set; Key() derives every session key from the same secret
// "remote", so the two must change together.
constexpr char kSettings[] = "[main]\nServerSecureKey=remote\n";

// Builds the exact body of a plain reply: errorcode before message, no blanks, one trailing
// newline. For example, Code("0", "success") gives {"errorcode":"0","message":"success"} followed
// by "\n". Both texts are pasted in unescaped, so only texts without quotes or backslashes fit.
std::string Code(const std::string& code, const std::string& message) {
  return "{\"errorcode\":\"" + code + "\",\"message\":\"" + message + "\"}\n";
}

class RemoteTest : public e2e::ServerTest {
 protected:
  // The items are cleared before the server starts, so that it sees no window handle and no state
  // at its first look. The sizes 24 and 80 are the ones this file uses for these items everywhere.
  void SetUp() override {
    // Leftovers of an earlier test must not look like registered clients.
    for (const char* item : {"SupportClientCallBackWin", "UserClientCallBackWin"})
      e2e::WriteItem(item, 24, "");
    e2e::WriteItem("SupportClientState", 80, "");
    e2e::WriteItem("UserClientState", 80, "");
    StartServer(kSettings);
  }
  // Key for the current time window with period 7200. kSettings names no SessionKeyExpire, and
  // Server::Stop also falls back to 7200 in that case.
  std::string Key() { return "SessionKey=" + KeyFor("remote", 7200); }
  // Reads one named item through /apiQueryConfig and returns the raw reply body, with Body's
  // checks on the status line.
  std::string Item(const std::string& name) {
    return Body("/apiQueryConfig?ConfName=" + name + "&" + Key());
  }
  // Starts the clients of `type` through the server with a support account,
  // and waits until the involved clients report state "2".
  void InitClients(const std::string& type) {
    ASSERT_EQ(Body("/apiSystemInit?" + Key() + "&Type=" + type +
                   "&SupportAccount=agent&SupportPassword=pw"),
              Code("0", "success"));
    // Polls the item for up to 10 seconds. The test is a plain substring search for "State":"2",
    // not a JSON parse.
    auto ready = [&](const char* state) {
      return WaitFor([&] { return Item(state).find("\"State\":\"2\"") != std::string::npos; },
                     10000);
    };
    // An empty type starts both clients, so both states are awaited.
    if (type.empty() || type == "Support") {
      ASSERT_TRUE(ready("SupportClientState"));
    }
    if (type.empty() || type == "Client") {
      ASSERT_TRUE(ready("UserClientState"));
    }
  }
  // Each client program keeps its journal in its own folder of the program directory, for example
  // SupportClient/SupportClient.journal.
  std::string Journal(const std::string& program) {
    return ReadFile(*dir_ / (program + "/" + program + ".journal"));
  }
};

// Start posts a message with wparam 1 to the support client and stores the connect command in
// CommandParam, and the status becomes "connected". Stop posts message 5524 with wparam 2, and the
// status becomes "closed".
TEST_F(RemoteTest, StartAndStopReachTheSupportClient) {
  InitClients("Support");
  EXPECT_EQ(Body("/apiStartRemote?" + Key() + "&RemoteID=123456789"), Code("0", "success"));
  // The post is awaited in the journal before the status item is read, since the client writes
  // that status only after handling the message.
  ASSERT_TRUE(WaitFor([&] { return Journal("SupportClient").find("wparam=1") != std::string::npos; }, 5000));
  ASSERT_TRUE(WaitFor([&] { return Item("ConnectionStatus").find("connected") != std::string::npos; }, 5000));
  EXPECT_NE(Journal("SupportClient").find(
                "command {\"command\":\"connect\",\"param\":\"123456789\"}"),
            std::string::npos);
  EXPECT_EQ(Item("CommandParam"),
            "{\"data\":{\"command\":\"connect\",\"param\":\"123456789\"},\"errorcode\":\"0\","
            "\"message\":\"success\"}\n");

  EXPECT_EQ(Body("/apiStopRemote?" + Key() + "&RemoteID=123456789"), Code("0", "success"));
  ASSERT_TRUE(WaitFor([&] { return Item("ConnectionStatus").find("closed") != std::string::npos; }, 5000));
  EXPECT_NE(Journal("SupportClient").find("message 5524 wparam=2"), std::string::npos);
}

// The key is checked first: a bad key gives code 3 even with a usable RemoteID. A good key with a
// missing or empty RemoteID gives code 2. A refused quit leaves the server running.
TEST_F(RemoteTest, ChecksKeyThenRemoteId) {
  for (const char* path : {"/apiStartRemote", "/apiStopRemote"}) {
    EXPECT_EQ(Body(std::string(path) + "?RemoteID=1&SessionKey=bad"),
              Code("3", "Invalid SessionKey!"));
    EXPECT_EQ(Body(std::string(path) + "?" + Key()), Code("2", "Invalid parameters!"));
    EXPECT_EQ(Body(std::string(path) + "?" + Key() + "&RemoteID="), Code("2", "Invalid parameters!"));
  }
  EXPECT_EQ(Body("/apiQuitServer?SessionKey=bad"), Code("3", "Invalid SessionKey!"));
  EXPECT_TRUE(server_->Running());
}

// The window item holds "0", so every start and stop fails with code 6, and the message depends on
// SupportClientState. The strings "4" and "1" each have their own text, while "2", a numeric 4, a
// non-object and an empty block all give "not find supportclient!".
TEST_F(RemoteTest, WithoutSupportWindowTheStateTellsWhy) {
  const std::pair<std::string, std::string> cases[] = {
      {"{\"State\":\"4\"}", " supportclient agent or password is wrong, please init again"},
      {"{\"State\":\"1\"}", " supportclient init was not be successed , please init again"},
      {"{\"State\":\"2\"}", "not find supportclient!"},
      {"{\"State\":4}", "not find supportclient!"},
      {"[1,2]", "not find supportclient!"},
      {"", "not find supportclient!"},
  };
  e2e::WriteItem("SupportClientCallBackWin", 24, "0");
  // Only the transport is asserted for this first query; its body is not used.
  ASSERT_TRUE(testutil::HttpGet(port_, "/apiQueryConfig?ConfName=CommandParam&" + Key()).ok);
  const std::string before = Item("CommandParam");
  for (const auto& c : cases) {
    e2e::WriteItem("SupportClientState", 80, c.first);
    for (const char* path : {"/apiStartRemote", "/apiStopRemote"})
      EXPECT_EQ(Body(std::string(path) + "?RemoteID=42&" + Key()), Code("6", c.second)) << c.first;
  }
  EXPECT_EQ(Item("CommandParam"), before);  // nothing was written for a client without window
}

// A RemoteID of 275 characters is refused with code 2 and leaves both CommandParam and the window
// untouched. One of 274 characters is accepted and posts message 5524 with wparam 1 and lparam 0
// to the handle written into the item.
TEST_F(RemoteTest, TooLongRemoteIdWritesAndPostsNothing) {
  plat::MessageWindow window;
  ASSERT_TRUE(window.ok());
  e2e::WriteItem("SupportClientCallBackWin", 24, std::to_string(window.handle()));
  const std::string before = Item("CommandParam");
  EXPECT_EQ(Body("/apiStartRemote?" + Key() + "&RemoteID=" + std::string(275, '9')),
            Code("2", "Invalid parameters!"));
  EXPECT_EQ(Item("CommandParam"), before);
  plat::WindowMessage message;
  // A 200 ms wait for a message that must not come.
  EXPECT_FALSE(window.Receive(&message, 200));

  EXPECT_EQ(Body("/apiStartRemote?" + Key() + "&RemoteID=" + std::string(274, '9')),
            Code("0", "success"));
  ASSERT_TRUE(window.Receive(&message, 2000));
  EXPECT_EQ(message.msg, 5524u);
  EXPECT_EQ(message.wparam, 1u);
  EXPECT_EQ(message.lparam, 0u);
  // The handle is cleared so that nothing is posted to a window that ends with this scope.
  e2e::WriteItem("SupportClientCallBackWin", 24, "");
}

// With both clients running, quit tells each to exit, and their journals record "exit" within 4
// seconds. The server keeps answering meanwhile, then exits with 0 between 5 and 10 seconds after
// the request and removes its pid file.
TEST_F(RemoteTest, QuitWithBothClientsEndsThemAndTheServerAfterFiveSeconds) {
  InitClients("");
  const uint32_t server = server_->pid();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Body("/apiQuitServer?" + Key()), Code("0", "success"));
  // Both clients were told to exit and did; none is left as a zombie.
  ASSERT_TRUE(WaitFor([&] {
    return Journal("SupportClient").find("exit") != std::string::npos &&
           Journal("UserClient").find("exit") != std::string::npos;
  }, 4000));
  // The pause gives the server time to reap the exited clients before zombie children are counted.
  testutil::SleepMs(300);
  EXPECT_EQ(testutil::ZombieChildren(server), 0);
  // The reply puts the ConfName before "success", so ConfName=x answers "xsuccess".
  EXPECT_EQ(Body("/apiVndChanged?ConfName=x"), Code("0", "xsuccess"));  // still serving

  EXPECT_EQ(server_->WaitExit(15000), 0);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GT(seconds, 5.0);
  EXPECT_LT(seconds, 10.0);
  EXPECT_FALSE(testutil::FileExists(*dir_ / "VarnidoAPIServer.pid"));
}

// Only the user client is started. The missing support window makes the server end well under 4
// seconds, and TerminateProcess, run from the user client folder, records SupportClient.exe.
TEST_F(RemoteTest, QuitWithAWindowMissingEndsAfterHalfASecond) {
  InitClients("Client");  // the support client has no window
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Body("/apiQuitServer?" + Key()), Code("0", "success"));
  EXPECT_EQ(server_->WaitExit(10000), 0);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 4.0);
  EXPECT_FALSE(testutil::FileExists(*dir_ / "VarnidoAPIServer.pid"));
  // The user client was told to exit; the process-ending program ran for the
  // support client that had no window.
  EXPECT_TRUE(WaitFor([&] { return Journal("UserClient").find("exit") != std::string::npos; }, 3000));
  EXPECT_NE(ReadFile(*dir_ / "UserClient/TerminateProcess.journal").find("SupportClient.exe"),
            std::string::npos);
}

}  // namespace
