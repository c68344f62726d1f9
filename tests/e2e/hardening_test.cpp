// The server against hostile or clumsy callers and settings: broken settings
// files, long handlers, connections that never finish a request, foreign Host
// names, values that try to leave their place in a URL or a log line, and a
// program folder with a blank in its name.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "api/md5.h"
#include "e2e/server_fixture.h"

namespace {

using e2e::KeyFor;
using e2e::ProgramDir;
using e2e::Server;
using testutil::Connection;
using testutil::ReadFile;
using testutil::WaitFor;

std::string Code(const std::string& code, const std::string& message) {
  return "{\"errorcode\":\"" + code + "\",\"message\":\"" + message + "\"}\n";
}

const std::string kBadKey = Code("3", "Invalid SessionKey!");
const std::string kBadParams = Code("2", "Invalid parameters!");

// Seconds of CPU the process has used.
double CpuSeconds(pid_t pid) {
  std::istringstream stat(ReadFile("/proc/" + std::to_string(pid) + "/stat"));
  std::string field;
  unsigned long long ticks = 0;
  for (int i = 1; i <= 15 && stat >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stoull(field);
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// ---------------------------------------------------------------------------
// The secret: only a missing file and an explicitly empty key leave the
// server open; every other broken file refuses every key.

struct SecretCase {
  const char* what;
  std::string settings;    // the file's bytes; "<none>": no file, "<dir>": a folder
  const char* expect;      // "open", "refused" or "secret"
  const char* stderrText;  // what the server says at start
};

void PrintTo(const SecretCase& c, std::ostream* os) { *os << c.what; }

class SettingsSecretTest : public ::testing::TestWithParam<SecretCase> {};

TEST_P(SettingsSecretTest, BrokenFilesFailClosed) {
  const SecretCase& c = GetParam();
  testutil::ScopedSystemRoot root;
  ProgramDir dir("program", false);
  if (c.settings == "<dir>")
    ASSERT_TRUE(testutil::MakeDirs(dir / "VarnidoAPIServer.conf"));
  else if (c.settings != "<none>")
    dir.WriteSettings(c.settings);
  const uint16_t port = testutil::FreePort();
  Server server(dir, root.path(), {"-p", std::to_string(port)});
  ASSERT_TRUE(server.WaitListening(port)) << server.Stderr();
  auto body = [&](const std::string& target) { return testutil::HttpGet(port, target).body; };

  const std::string keyed = "/apiQueryConfig?ConfName=RemotePassword&SessionKey=";
  const std::string expect = c.expect;
  if (expect == "open") {
    EXPECT_NE(body(keyed + "anything").find("\"errorcode\":\"0\""), std::string::npos);
    EXPECT_NE(body("/apiGetSessionKey?SaltedServerSecureKey=" + Md5Hex("")).find("\"SessionKey\":\"\""),
              std::string::npos);
  } else if (expect == "refused") {
    EXPECT_EQ(body(keyed + "anything"), kBadKey);
    EXPECT_EQ(body(keyed), kBadKey);
    EXPECT_EQ(body("/apiListAllConfig"), kBadKey);
    EXPECT_EQ(body(keyed + KeyFor("abc", 7200)), kBadKey);
    for (const char* secret : {"", "abc"})
      EXPECT_EQ(body("/apiGetSessionKey?SaltedServerSecureKey=" + Md5Hex(secret)), kBadParams);
  } else {
    EXPECT_EQ(body(keyed + "anything"), kBadKey);
    EXPECT_NE(body(keyed + KeyFor("abc", 7200)).find("\"errorcode\":\"0\""), std::string::npos);
  }
  if (c.stderrText) {
    EXPECT_NE(server.Stderr().find(c.stderrText), std::string::npos) << server.Stderr();
  } else {
    EXPECT_EQ(server.Stderr(), "");
  }
}

std::string Utf16(const std::string& ascii) {
  std::string out = "\xff\xfe";
  for (char ch : ascii) {
    out += ch;
    out += '\0';
  }
  return out;
}

const SecretCase kSecretCases[] = {
    {"NoFile", "<none>", "open", "every session key is accepted"},
    {"ExplicitlyEmpty", "[main]\nServerSecureKey=\n", "open", "ServerSecureKey is empty"},
    {"WithSecret", "[main]\nServerSecureKey=abc\n", "secret", nullptr},
    {"EmptyFile", "", "refused", "has no ServerSecureKey: every session key is refused"},
    {"CutInsideTheKeyName", "[main]\nServerSecureK", "refused", "has no ServerSecureKey"},
    {"NoMainSection", "ServerSecureKey=abc\n", "refused", "has no ServerSecureKey"},
    {"OtherKeysOnly", "[main]\nSessionKeyExpire=60\nAllowedHosts=pc1\n", "refused",
     "has no ServerSecureKey"},
    {"RandomBytes", std::string("\x13\x8f\0\xa7[main\x01\xfe", 10), "refused", "is not text"},
    {"Utf16", Utf16("[main]\r\nServerSecureKey=abc\r\n"), "refused", "is not text"},
    {"NulAfterTheKey", std::string("[main]\nServerSecureKey=abc\n\0\0", 28), "refused",
     "is not text"},
    {"Folder", "<dir>", "refused", "is not a regular file"},
};

INSTANTIATE_TEST_SUITE_P(Files, SettingsSecretTest, ::testing::ValuesIn(kSecretCases),
                         [](const ::testing::TestParamInfo<SecretCase>& info) {
                           return std::string(info.param.what);
                         });

// ---------------------------------------------------------------------------
// Replies after handlers that hold the loop past the connections' timeouts.

class LongHandlerTest : public e2e::ServerTest {
 protected:
  std::string Key() { return "SessionKey=" + KeyFor("long", 7200); }
  testutil::VendorLookup vendor_;
};

// A look-up answered after 35 s (past the look-up's own 30 s limit, so it
// fails): its caller gets the failure reply; a caller that connected
// meanwhile and one whose keep-alive connection sent its next request
// meanwhile are answered afterwards.
TEST_F(LongHandlerTest, SlowLookUpAndTheCallersWaitingMeanwhileAllGetReplies) {
  ASSERT_TRUE(vendor_.ok());
  ASSERT_TRUE(vendor_.Set("body=APIResult%3B00%3Bsvc%3B&delay_ms=35000"));
  StartServer("[main]\nServerSecureKey=long\nAgentVerifyHost=" + vendor_.Host() + "\n");

  Connection keepAlive(port_);
  ASSERT_TRUE(keepAlive.SendGet("/apiQueryVndStatus?ConfName=LocalID"));
  ASSERT_TRUE(keepAlive.ReadReply(5000).ok);

  Connection slow(port_);
  ASSERT_TRUE(slow.SendGet("/apiVerificationAgent?AgentName=acme&AuthCode=code&" + Key()));
  ASSERT_TRUE(WaitFor([&] { return !vendor_.Journal().empty(); }, 10000));
  Connection waiting(port_);
  ASSERT_TRUE(waiting.SendGet("/apiQueryVndStatus?ConfName=LocalID"));
  ASSERT_TRUE(keepAlive.SendGet("/apiQueryVndStatus?ConfName=RemotePassword&" + Key()));

  const testutil::HttpReply reply = slow.ReadReply(150000);
  ASSERT_TRUE(reply.ok) << "no reply after the slow look-up";
  EXPECT_EQ(reply.body, Code("4", "Invalid Veritication:"));
  EXPECT_TRUE(waiting.ReadReply(10000).ok);
  EXPECT_TRUE(keepAlive.ReadReply(10000).ok);
}

// A look-up host that refuses: libevent retries for about a minute. The
// failed initialisation has stopped the clients already; its caller must be
// told so.
TEST_F(LongHandlerTest, RefusedLookUpStillAnswersItsCaller) {
  const uint16_t nobody = testutil::FreePort();
  StartServer("[main]\nServerSecureKey=long\nAgentInitHost=127.0.0.1:" + std::to_string(nobody) +
              "\n");
  Connection keepAlive(port_);
  ASSERT_TRUE(keepAlive.SendGet("/apiQueryVndStatus?ConfName=LocalID"));
  ASSERT_TRUE(keepAlive.ReadReply(5000).ok);
  Connection waiting(port_);
  Connection init(port_);
  ASSERT_TRUE(init.SendGet("/apiSystemInit?Type=Support&AgentName=a&AgentSDKPassword=b&" + Key()));
  testutil::SleepMs(1000);
  ASSERT_TRUE(waiting.SendGet("/apiQueryVndStatus?ConfName=LocalID"));
  ASSERT_TRUE(keepAlive.SendGet("/apiQueryVndStatus?ConfName=LocalID"));
  const testutil::HttpReply reply = init.ReadReply(150000);
  ASSERT_TRUE(reply.ok) << "no reply after the refused look-up";
  EXPECT_EQ(reply.body, Code("4", "Invalid Veritication:"));
  EXPECT_TRUE(waiting.ReadReply(10000).ok);
  EXPECT_TRUE(keepAlive.ReadReply(10000).ok);
}

// ---------------------------------------------------------------------------
// Connections that never complete a request.

class ConnectionBoundsTest : public e2e::ServerTest {};

// Idle or trickling one header byte a second, a connection that has not
// completed a request is closed within the request deadline (10 s), so
// after its last reply; the server meanwhile serves others.
TEST_F(ConnectionBoundsTest, UnfinishedRequestsAreClosedWithinTheDeadline) {
  StartServer();
  Connection idle(port_), trickle(port_), afterReply(port_);
  ASSERT_TRUE(afterReply.SendGet("/apiQueryVndStatus?ConfName=LocalID"));
  ASSERT_TRUE(afterReply.ReadReply(5000).ok);
  const std::string request = "GET /apiQueryVndStatus?ConfName=LocalID HTTP/1.1\r\nX-Pad: ";
  bool trickleClosed = false;
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < 25 && !trickleClosed; ++i) {
    trickleClosed = !trickle.Send(std::string(1, request[i % request.size()])) ||
                    trickle.WaitClosed(1000);
    if (i == 3) {
      EXPECT_TRUE(Get("/apiQueryVndStatus?ConfName=LocalID").ok);
    }
  }
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(trickleClosed) << "a trickling connection stayed open";
  EXPECT_LT(took, std::chrono::seconds(20));
  EXPECT_TRUE(idle.WaitClosed(5000));
  EXPECT_TRUE(afterReply.WaitClosed(5000));
}

// The number of connections is capped: the oldest connection waiting for a
// request makes room, and a new caller is served.
TEST_F(ConnectionBoundsTest, AtTheCapTheOldestWaitingConnectionMakesRoom) {
  StartServer();
  std::vector<std::unique_ptr<Connection>> open;
  for (int i = 0; i < 512; ++i) {
    open.push_back(std::make_unique<Connection>(port_));
    ASSERT_TRUE(open.back()->ok()) << i;
  }
  // Let the server accept them all before the next caller comes.
  ASSERT_TRUE(WaitFor([&] { return Get("/apiQueryVndStatus?ConfName=LocalID").ok; }, 10000));
  EXPECT_TRUE(open.front()->WaitClosed(5000));
  EXPECT_TRUE(Get("/apiQueryVndStatus?ConfName=LocalID").ok);
}

// A flood of connections against a server with few descriptors: it does not
// spin retrying accept() or write warnings without end, a caller gets
// through meanwhile and at once afterwards, and the server ends cleanly.
// `atStart`: the limit is set before the server starts (its connection cap
// then stays below it); otherwise it is lowered under the running server,
// whose accept() then fails for want of descriptors.
void FloodPastTheFileLimit(bool atStart) {
  if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "no prlimit";
  testutil::ScopedSystemRoot root;
  ProgramDir dir("program", false);
  const uint16_t port = testutil::FreePort();
  std::vector<std::string> argv = {dir.ServerPath(), "-p", std::to_string(port)};
  if (atStart) argv.insert(argv.begin(), {"/usr/bin/prlimit", "--nofile=64:64"});
  testutil::ChildProcess server;
  ASSERT_TRUE(server.Start(argv, {{"VND_SYSTEM_ROOT", root.path()}}, dir.path(), "",
                           dir / "server.stderr"));
  ASSERT_TRUE(WaitFor([&] { return testutil::PortInUse(port); }, 10000));
  if (!atStart) {
    testutil::ChildProcess lower;
    ASSERT_TRUE(lower.Start({"/usr/bin/prlimit", "--pid", std::to_string(server.pid()),
                             "--nofile=64:64"}));
    int code = -1;
    ASSERT_TRUE(lower.Wait(10000, &code));
    ASSERT_EQ(code, 0);
  }

  std::vector<std::unique_ptr<Connection>> flood;
  for (int i = 0; i < 120; ++i) flood.push_back(std::make_unique<Connection>(port));
  const double cpuBefore = CpuSeconds(server.pid());
  testutil::SleepMs(3000);
  const double cpu = CpuSeconds(server.pid()) - cpuBefore;
  EXPECT_LT(cpu, 1.0) << "the server spins at the file limit";
  EXPECT_LT(ReadFile(dir / "server.stderr").size(), 200u) << ReadFile(dir / "server.stderr");

  EXPECT_TRUE(testutil::HttpGet(port, "/apiQueryVndStatus?ConfName=LocalID", 20000).ok)
      << ReadFile(dir / "server.stderr");
  flood.clear();
  EXPECT_TRUE(testutil::HttpGet(port, "/apiQueryVndStatus?ConfName=LocalID", 5000).ok);
  EXPECT_TRUE(server.Signal(SIGTERM));
  int code = -1;
  EXPECT_TRUE(server.Wait(10000, &code));
  EXPECT_EQ(code, 0);
}

TEST(FileLimitTest, LowLimitAtStartKeepsTheCapBelowIt) { FloodPastTheFileLimit(true); }

TEST(FileLimitTest, OutOfDescriptorsAcceptingPausesWithoutSpinning) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' own checks need descriptors (a pipe per memory probe):
  // with none left they report phantom errors.
  GTEST_SKIP() << "not under the sanitizers";
#endif
  FloodPastTheFileLimit(false);
}

// ---------------------------------------------------------------------------
// The Host header: a page whose name was pointed at 127.0.0.1 still sends
// its own name.

class HostHeaderTest : public e2e::ServerTest {};

TEST_F(HostHeaderTest, OnlyAddressesLocalhostAndListedNamesAreServed) {
  StartServer("[main]\nServerSecureKey=h\nAllowedHosts= Pc1.lan , other.example\n");
  const std::string p = std::to_string(port_);
  const std::pair<std::string, bool> cases[] = {
      {"127.0.0.1", true},       {"127.0.0.1:" + p, true},   {"localhost", true},
      {"LocalHost:" + p, true},  {"[::1]", true},            {"[::1]:" + p, true},
      {"192.168.7.9:80", true},  {"pc1.LAN:" + p, true},     {"other.example", true},
      {"evil.example", false},   {"evil.example:" + p, false}, {"127.0.0.1.evil.example", false},
      {"localhost.evil.example", false}, {"[::1", false},    {"127.0.0.1:x", false},
      {"pc1.lan.evil", false},   {"[::1]x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    const testutil::HttpReply reply = testutil::RawRequest(
        port_, "GET /apiQueryVndStatus?ConfName=LocalID HTTP/1.1\r\nHost: " + c.first +
                   "\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(reply.ok);
    if (c.second) {
      EXPECT_EQ(reply.status, 200);
    } else {
      EXPECT_EQ(reply.status, 403);
      EXPECT_EQ(reply.body, "Host not allowed\n");
    }
  }
  // HTTP/1.0 without a Host is served.
  EXPECT_EQ(testutil::RawRequest(port_, "GET /apiQueryVndStatus?ConfName=LocalID HTTP/1.0\r\n\r\n")
                .status,
            200);
}

// ---------------------------------------------------------------------------
// Values that try to leave their place.

class InjectionTest : public e2e::ServerTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testutil::MakeDirs(root_.path() + "/etc"));
    ASSERT_TRUE(testutil::MakeDirs(root_.path() + "/var/log"));
    ASSERT_TRUE(testutil::WriteFile(root_.path() + "/etc/VarnidoAPIServer_EnableDebug", ""));
    ASSERT_TRUE(vendor_.ok());
    ASSERT_TRUE(vendor_.Set("body=APIResult%3B01%3B"));
    StartServer("[main]\nServerSecureKey=inj\nAgentVerifyHost=" + vendor_.Host() + "\n");
  }
  std::string Key() { return "SessionKey=" + KeyFor("inj", 7200); }
  std::string Log() { return ReadFile(root_.path() + "/var/log/VarnidoAPIServer.log"); }
  testutil::VendorLookup vendor_;
};

// Caller values are percent-encoded in the look-up URL: a "#", "&" or "="
// in them can neither cut off the AuthCode nor add a parameter.
TEST_F(InjectionTest, LookUpValuesAreEncoded) {
  const std::pair<std::string, std::string> cases[] = {
      // as sent (decoded twice by the server)   -> the look-up target
      {"AgentName=acme%2523&AuthCode=c0de", "vendorID=acme%23&AuthCode=c0de"},
      {"AgentName=acme%2526vendorID%253Dother&AuthCode=c0de",
       "vendorID=acme%26vendorID%3Dother&AuthCode=c0de"},
      {"AgentName=Acme-1.x_y~z&AuthCode=a%2520b%252Bc", "vendorID=Acme-1.x_y~z&AuthCode=a%20b%2Bc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(Body("/apiVerificationAgent?" + c.first + "&" + Key()),
              Code("4", "Invalid Veritication:APIResult;01;"));
    const std::string journal = vendor_.Journal();
    EXPECT_NE(journal.find("/ktapi/GetServicerForSDK.php?" + c.second + "\n"), std::string::npos)
        << journal;
  }
}

// A line feed in a caller's value is written as the two characters \n: it
// cannot forge a line of its own.
TEST_F(InjectionTest, LogLinesCannotBeForged) {
  Body("/apiVerificationAgent?AgentName=a&AuthCode=x%250A(00000000)00:00:00.000:%2520forged&" +
       Key());
  Body("/apiConfig?ConfName=RemotePassword&ConfValue=p%250Aforged%2509tab&" + Key());
  const std::string log = Log();
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line == "\"") continue;
    // Every line is a log line of its own, or the vendor's answer quoted.
    EXPECT_TRUE(line[0] == '(' || line[0] == '"' || line.rfind("APIResult", 0) == 0) << line;
    EXPECT_EQ(line.find("(00000000)"), std::string::npos) << line;
  }
  EXPECT_NE(log.find("input string: \"p\\nforged\\ttab\""), std::string::npos) << log;
}

// ---------------------------------------------------------------------------
// A program folder with a blank: the programs named run, never a file named
// by a shorter part of the path.

TEST(BlankFolderTest, ClientsStartFromAFolderWithABlank) {
  testutil::ScopedSystemRoot root;
  ProgramDir dir("my dir", true);
  // "<tmp>/my" would be what a command line cut at the blank names.
  const std::string parent = dir.path().substr(0, dir.path().size() - std::string("my dir/").size());
  ASSERT_TRUE(testutil::WriteFile(parent + "my", "#!/bin/sh\ntouch \"$0.ran\"\n", 0755));
  const uint16_t port = testutil::FreePort();
  {
    Server server(dir, root.path(), {"-p", std::to_string(port)});
    ASSERT_TRUE(server.WaitListening(port)) << server.Stderr();
    const std::string reply =
        testutil::HttpGet(port, "/apiSystemInit?Type=Support&SupportAccount=me&SupportPassword=pw")
            .body;
    EXPECT_EQ(reply, Code("0", "success"));
    EXPECT_TRUE(WaitFor(
        [&] { return ReadFile(dir / "SupportClient/SupportClient.journal").find("start") !=
                     std::string::npos; },
        10000));
    EXPECT_EQ(testutil::HttpGet(port, "/apiQuitServer").body, Code("0", "success"));
    EXPECT_EQ(server.WaitExit(15000), 0);
  }
  e2e::EndProgramsUnder(dir.path());
  EXPECT_FALSE(testutil::FileExists(parent + "my.ran"));
}

}  // namespace
