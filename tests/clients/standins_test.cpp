// The client package stand-ins, driven the way the server drives them: item
// blocks, the command document and the client command message.
#include <memory>

#include <gtest/gtest.h>
#include <json/value.h>

#include "clients/client_test_util.h"
#include "clients/layout.h"
#include "host/json_text.h"
#include "platform/process.h"
#include "platform/window.h"
#include "shm/shared_mem.h"

using namespace clienttest;

namespace {

// Message number the tests post to make a client handle a command; the client journals it as
// message 5524.
constexpr uint32_t kCommandMessage = 5524;

// The items a test looks at, held open for the whole test so that they
// outlive the clients.
class Items {
 public:
  // One CSharedMem per item under the VNDAPI_ prefix. The sizes equal the maximum value lengths in
  // the item table, for example 320 bytes for CommandParam and 256 for ConnectionStatus.
  Items() {
    const struct {
      const char* name;
      size_t size;
    } items[] = {
        {"LocalUserClientID", 16},     {"UserClientCallBackWin", 24},
        {"SupportClientCallBackWin", 24}, {"CommandParam", 320},
        {"SupportAccount", 64},        {"SupportClientState", 80},
        {"UserClientState", 80},       {"ConnectionStatus", 256},
    };
    for (const auto& item : items)
      m_blocks[item.name] = std::make_unique<CSharedMem>(std::string("VNDAPI_") + item.name,
                                                         item.size);
  }
  // Returns the text up to the first NUL, or the whole block when no NUL is present, so a value
  // that fills the block exactly still reads back. An unmapped block reads as a marker that no
  // expected value equals.
  std::string Read(const std::string& name) const {
    const CSharedMem& block = *m_blocks.at(name);
    if (block.GetSharedBuf() == nullptr) return "<unmapped>";
    const char* data = block.GetSharedBuf();
    return std::string(data, strnlen(data, block.GetSize()));
  }
  // Zeroes the whole block before copying so that a shorter value leaves no tail of the earlier
  // one. Text exactly the block size is accepted and then has no terminator.
  void Write(const std::string& name, const std::string& text) {
    CSharedMem& block = *m_blocks.at(name);
    ASSERT_NE(nullptr, block.GetSharedBuf());
    ASSERT_LE(text.size(), block.GetSize());
    std::fill_n(block.GetSharedBuf(), block.GetSize(), '\0');
    std::copy(text.begin(), text.end(), block.GetSharedBuf());
  }

 private:
  // Keyed by item name without the prefix; at() in Read and Write throws on a misspelt name
  // instead of adding an entry.
  std::map<std::string, std::unique_ptr<CSharedMem>> m_blocks;
};

// Ends the process at the end of the test, should the test not have.
class ProcessGuard {
 public:
  explicit ProcessGuard(uint32_t pid) : m_pid(pid) {}
  ~ProcessGuard() {
    // Pid 0 means no process was started; the liveness check skips the kill when the test has
    // already ended the client.
    if (m_pid != 0 && plat::ProcessAlive(m_pid)) plat::KillProcess(m_pid);
  }

 private:
  uint32_t m_pid;
};

// Builds a {command, param} object with StyledJson; the client journals it back in compact form,
// as the expected command lines show.
std::string Command(const std::string& command, const std::string& param) {
  Json::Value doc(Json::objectValue);
  doc["command"] = command;
  doc["param"] = param;
  return StyledJson(doc);
}

// Starts the client program as the server does and returns its process id
// (read from its journal's first line); 0 on failure.
uint32_t StartClient(const std::string& path, const std::string& journal) {
  // Started detached. The pid comes from the journal rather than from the launch, and the client
  // counts as up only once its first line exists.
  if (!plat::StartProcess(path, "", plat::StartMode::kDetached)) return 0;
  if (!WaitFor([&] { return !ReadLines(journal).empty(); })) return 0;
  const std::string first = ReadLines(journal)[0];  // "start pid=<pid> args="
  // Parses from just after the first '=': for "start pid=4711 args=" the substring is "4711
  // args=", and stoul stops at the space, giving 4711.
  return static_cast<uint32_t>(std::stoul(first.substr(first.find('=') + 1)));
}

}  // namespace

TEST(StandIns, UserClientPublishesItselfAndFollowsCommands) {
  BlockLock lock;
  SystemRoot root;
  TempDir dir;
  Items items;
  MakeFolders(dir.path() + "UserClient");
  InstallProgram(VND_USERCLIENT_BIN, UserClientPath(dir.path()));
  const std::string journal = dir.path() + "UserClient/UserClient.journal";

  const uint32_t pid = StartClient(UserClientPath(dir.path()), journal);
  ASSERT_NE(0u, pid) << ReadFile(journal);
  ProcessGuard guard(pid);
  const std::string window = std::to_string(pid);
  ASSERT_TRUE(WaitFor([&] {
    return items.Read("UserClientCallBackWin") == window &&
           items.Read("UserClientState") == "{\"State\":\"2\"}";
  })) << items.Read("UserClientCallBackWin") << " " << items.Read("UserClientState");
  const std::string id = items.Read("LocalUserClientID");
  // Exactly nine decimal digits, matching the table's ^[0-9]{9}$ rule for LocalUserClientID.
  EXPECT_EQ(9u, id.size());
  EXPECT_EQ(std::string::npos, id.find_first_not_of("0123456789")) << id;

  // Messages other than the command message are only noted.
  plat::PostWindowMessage(pid, 1234, 7, 0);
  // 250 digits make the status document longer than the 256-byte ConnectionStatus item, so the
  // client has to report an error instead.
  const std::string longId(250, '9');
  const struct {
    std::string command, param;
    uint32_t kind;
    std::string status;
  } steps[] = {
      {"connect", "123", 1, "{\"RemoteID\":\"123\",\"Status\":\"connected\"}"},
      {"closeremote", "123", 2, "{\"RemoteID\":\"123\",\"Status\":\"closed\"}"},
      // The status document would not fit its item.
      {"connect", longId, 1, "{\"Status\":\"error\"}"},
  };
  // Each step writes the document before posting, because the client reads CommandParam when the
  // message arrives. wparam carries the kind: 1 for connect, 2 for closeremote and 0 for exit.
  for (const auto& step : steps) {
    items.Write("CommandParam", Command(step.command, step.param));
    plat::PostWindowMessage(pid, kCommandMessage, step.kind, 0);
    EXPECT_TRUE(WaitFor([&] { return items.Read("ConnectionStatus") == step.status; }))
        << step.command << ": " << items.Read("ConnectionStatus");
  }

  items.Write("CommandParam", Command("exit", ""));
  // Kind 0 with an exit document ends the client, which must empty its window and state items
  // before it goes.
  plat::PostWindowMessage(pid, kCommandMessage, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return !plat::ProcessAlive(pid); }));
  EXPECT_EQ("", items.Read("UserClientCallBackWin"));
  EXPECT_EQ("", items.Read("UserClientState"));
  // The unknown message is only noted, with no command line after it. Each command message is
  // followed by its document in compact form.
  EXPECT_EQ((std::vector<std::string>{
                "start pid=" + window + " args=",
                "state 2",
                "message 1234 wparam=7",
                "message 5524 wparam=1",
                "command {\"command\":\"connect\",\"param\":\"123\"}",
                "message 5524 wparam=2",
                "command {\"command\":\"closeremote\",\"param\":\"123\"}",
                "message 5524 wparam=1",
                "command {\"command\":\"connect\",\"param\":\"" + longId + "\"}",
                "message 5524 wparam=0",
                "command {\"command\":\"exit\",\"param\":\"\"}",
                "exit",
            }),
            ReadLines(journal));
}

TEST(StandIns, SupportClientStateFollowsTheAccountAndSigtermLeavesCleanItems) {
  BlockLock lock;
  SystemRoot root;
  TempDir dir;
  Items items;
  // The account starts empty, which should put the client in state 4; once a name and password are
  // written it should move to state 2.
  items.Write("SupportAccount", "");
  MakeFolders(dir.path() + "SupportClient");
  InstallProgram(VND_SUPPORTCLIENT_BIN, SupportClientPath(dir.path()));
  const std::string journal = dir.path() + "SupportClient/SupportClient.journal";

  const uint32_t pid = StartClient(SupportClientPath(dir.path()), journal);
  ASSERT_NE(0u, pid) << ReadFile(journal);
  ProcessGuard guard(pid);
  EXPECT_TRUE(WaitFor([&] {
    return items.Read("SupportClientCallBackWin") == std::to_string(pid) &&
           items.Read("SupportClientState") == "{\"State\":\"4\"}";
  })) << items.Read("SupportClientState");

  Json::Value account(Json::objectValue);
  account["name"] = "agent";
  account["pwd"] = "pw";
  items.Write("SupportAccount", StyledJson(account));
  EXPECT_TRUE(WaitFor([&] { return items.Read("SupportClientState") == "{\"State\":\"2\"}"; }))
      << items.Read("SupportClientState");

  // The request to end must appear as signal 15 in the journal, and the client must still empty
  // its items before exiting.
  ASSERT_TRUE(plat::AskProcessToEnd(pid));
  EXPECT_TRUE(WaitFor([&] { return !plat::ProcessAlive(pid); }));
  EXPECT_EQ("", items.Read("SupportClientCallBackWin"));
  EXPECT_EQ("", items.Read("SupportClientState"));
  EXPECT_EQ((std::vector<std::string>{"start pid=" + std::to_string(pid) + " args=", "state 4",
                                      "state 2", "signal 15", "exit"}),
            ReadLines(journal));
}

// A process that ignores the request to end is ended at once after the
// grace; processes of another image name are left alone.
TEST(StandIns, TerminateProcessEndsStubbornProcessesAfterTheGrace) {
  SystemRoot root;
  TempDir dir;
  InstallProgram(VND_TERMINATE_BIN, dir.path() + "TerminateProcess.exe");
  const std::string image = UniqueName("vnd_stubborn_");
  MakeFolders(dir.path() + "polite");
  MakeFolders(dir.path() + "stubborn");
  InstallProgram("/bin/sleep", dir.path() + "polite/" + image);
  // The stubborn copy is a shell under the same image name that ignores TERM, so only a forced
  // kill can end it.
  InstallProgram("/bin/sh", dir.path() + "stubborn/" + image);
  // Kills both copies by name at scope exit, even when an assertion returns early.
  struct Cleanup {
    std::string image;
    ~Cleanup() { KillImage(image); }
  } cleanup{image};

  ASSERT_TRUE(plat::StartProcess(dir.path() + "polite/" + image, " 60",
                                 plat::StartMode::kHidden));
  ASSERT_TRUE(plat::StartProcess(
      dir.path() + "stubborn/" + image,
      " -c \"trap '' TERM; while :; do sleep 0.1; done\"",
      plat::StartMode::kHidden));
  // Both copies count under the one image name, whatever their folder.
  ASSERT_TRUE(WaitFor([&] { return PidsWithImage(image).size() == 2; }));

  ASSERT_TRUE(plat::StartProcess(dir.path() + "TerminateProcess.exe", " " + image,
                                 plat::StartMode::kHidden));
  EXPECT_TRUE(WaitFor([&] { return PidsWithImage(image).empty(); }));
  const std::string journal = dir.path() + "TerminateProcess.journal";
  // Five lines are expected: start, one term for each process, a kill for the shell that ignored
  // its term, and exit.
  ASSERT_TRUE(WaitFor([&] { return ReadLines(journal).size() == 5; })) << ReadFile(journal);
  EXPECT_EQ((std::vector<std::string>{"start pid=N args=" + image, "term pid=N", "term pid=N",
                                      "kill pid=N", "exit"}),
            WithoutPids(ReadLines(journal)));
}
