// Agent verification and system initialisation against the real server, the
// stand-in clients and the vendor look-up stand-in.
#include <signal.h>

#include <chrono>
#include <thread>

#include "e2e/server_fixture.h"

namespace {

using e2e::KeyFor;
using testutil::ReadFile;
using testutil::WaitFor;

// Builds a reply exactly as the server sends it, including the trailing line feed.
std::string Code(const std::string& code, const std::string& message) {
  return "{\"errorcode\":\"" + code + "\",\"message\":\"" + message + "\"}\n";
}

// The search restarts one byte after each hit, so overlapping hits count: "aa" occurs twice in
// "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

class AgentTest : public e2e::ServerTest {
 protected:
  // The server's agent hosts both point at vendor_, so every look-up the server makes lands in
  // vendor_'s journal.
  void SetUp() override {
    ASSERT_TRUE(vendor_.ok());
    StartServer("[main]\nServerSecureKey=agent\nAgentInitHost=" + vendor_.Host() +
                "\nAgentVerifyHost=" + vendor_.Host() + "\n");
  }
  // The secret "agent" matches ServerSecureKey in the settings, so this key passes the server's
  // check.
  std::string Key() { return "SessionKey=" + KeyFor("agent", 7200); }
  std::string Item(const std::string& name) {
    return Body("/apiQueryConfig?ConfName=" + name + "&" + Key());
  }
  std::string Journal(const std::string& program) {
    return ReadFile(*dir_ / (program + "/" + program + ".journal"));
  }
  // Polls the item's JSON reply until it shows the wanted state or WaitFor's limit of 10000 runs
  // out.
  bool WaitState(const std::string& item, const std::string& state) {
    return WaitFor([&] { return Item(item).find("\"State\":\"" + state + "\"") != std::string::npos; },
                   10000);
  }
  void SetVendor(const std::string& query) { ASSERT_TRUE(vendor_.Set(query)) << query; }
  std::string Init(const std::string& query) { return Body("/apiSystemInit?" + Key() + "&" + query); }

  testutil::VendorLookup vendor_;
};

const std::string kSuccess = Code("0", "success");

TEST_F(AgentTest, VerificationChecksKeyThenNameThenCode) {
  // The bad key is reported even though a name and code are present. A missing AgentName is
  // reported before a missing AuthCode, and the missing code is reported as "AgentKey".
  const std::pair<std::string, std::string> cases[] = {
      {"AgentName=a&AuthCode=b&SessionKey=bad", Code("3", "Invalid SessionKey!")},
      {Key(), Code("2", "Invalid parameters:AgentName!")},
      {Key() + "&AuthCode=b", Code("2", "Invalid parameters:AgentName!")},
      {Key() + "&AgentName=a", Code("2", "Invalid parameters:AgentKey!")},
  };
  for (const auto& c : cases) EXPECT_EQ(Body("/apiVerificationAgent?" + c.first), c.second);
  // No case got past the checks far enough to reach the vendor.
  EXPECT_EQ(vendor_.Journal(), "");
}

TEST_F(AgentTest, VerificationReadsTheMarkerAndStoresTheAccount) {
  // Each case sets the vendor's reply, then compares SupportAccount before and after. A null
  // account means the failed verification must leave the stored item unchanged.
  struct Case {
    std::string vendorBody;  // as sent to /control/set, percent-encoded
    std::string reply;
    const char* account;     // stored name and password; null: unchanged
  } cases[] = {
      {"APIResult%3B00%3Bsvc01%3B", Code("0", "Veritication success"), "svc01"},
      {"APIResult%3B00%3Bsvc02", Code("0", "Veritication success"), "svc02"},
      {"APIResult%3B00%3Ba%3Bb", Code("0", "Veritication success"), "a;"},
      {"noise%20APIResult%3B00%3Bsvc03%3B", Code("0", "Veritication success"), "svc03"},
      {"APIResult%3B01%3B", Code("4", "Invalid Veritication:APIResult;01;"), nullptr},
      {"", Code("4", "Invalid Veritication:"), nullptr},
      // name and password together over the 30 bytes the item holds
      {"APIResult%3B00%3B" + std::string(16, 'x'), Code("4", "Support account too long to store!"),
       nullptr},
  };
  for (const Case& c : cases) {
    SetVendor("body=" + c.vendorBody);
    const std::string before = Item("SupportAccount");
    EXPECT_EQ(Body("/apiVerificationAgent?" + Key() + "&AgentName=ag%2540x&AuthCode=c0de"), c.reply)
        << c.vendorBody;
    const std::string after = Item("SupportAccount");
    if (c.account) {
      EXPECT_EQ(after, "{\"data\":{\"name\":\"" + std::string(c.account) + "\",\"pwd\":\"" +
                           c.account + "\"},\"errorcode\":\"0\",\"message\":\"success\"}\n");
    } else {
      EXPECT_EQ(after, before) << c.vendorBody;
    }
  }
  // The values go out as they were received after decoding, not encoded again.
  EXPECT_NE(vendor_.Journal().find(
                "/ktapi/GetServicerForSDK.php?vendorID=ag%40x&AuthCode=c0de\n"),
            std::string::npos)
      << vendor_.Journal();
}

TEST_F(AgentTest, VerificationOfAnUnansweredLookupFails) {
  // A vendor that answers 404 gives the same code 4 as an empty body.
  SetVendor("status=404");
  EXPECT_EQ(Body("/apiVerificationAgent?" + Key() + "&AgentName=a&AuthCode=b"),
            Code("4", "Invalid Veritication:"));
}

TEST_F(AgentTest, InitStartsTheClientsOfEachType) {
  // Type=Support starts only the support client: the user client's journal stays empty, and the
  // look-up carries AgentName as companyName and AgentSDKPassword as AuthCode.
  EXPECT_EQ(Init("Type=Support&AgentName=acme&AgentSDKPassword=sdk"), kSuccess);
  ASSERT_TRUE(WaitState("SupportClientState", "2"));
  EXPECT_EQ(Journal("UserClient"), "");
  EXPECT_NE(vendor_.Journal().find("?companyName=acme&AuthCode=sdk\n"), std::string::npos);
  EXPECT_EQ(Item("SupportAccount"),
            "{\"data\":{\"name\":\"svc01\",\"pwd\":\"svc01\"},\"errorcode\":\"0\",\"message\":\"success\"}\n");
  const std::string agentFile = ReadFile(*dir_ / "SupportClient/languageagent.cnf");
  EXPECT_NE(agentFile.find("agent_name=acme"), std::string::npos) << agentFile;
  EXPECT_NE(agentFile.find("agent_account_password=svc01"), std::string::npos) << agentFile;

  // Switching to Type=Client clears the stored support account and stops the support client with
  // signal 15.
  EXPECT_EQ(Init("Type=Client"), kSuccess);  // another type: stop, then start the user client
  ASSERT_TRUE(WaitState("UserClientState", "2"));
  EXPECT_EQ(Item("SupportAccount"),
            "{\"data\":{\"name\":\"\",\"pwd\":\"\"},\"errorcode\":\"0\",\"message\":\"success\"}\n");
  EXPECT_TRUE(WaitFor([&] { return Journal("SupportClient").find("signal 15") != std::string::npos; }, 5000));
}

TEST_F(AgentTest, SecondInitOfReadyClientsChangesNothing) {
  // With no Type given, both clients are started. A support account given directly means no
  // look-up is made.
  ASSERT_EQ(Init("SupportAccount=me&SupportPassword=pw"), kSuccess);
  ASSERT_TRUE(WaitState("SupportClientState", "2"));
  ASSERT_TRUE(WaitState("UserClientState", "2"));
  EXPECT_EQ(vendor_.Journal(), "");  // a support account needs no look-up
  EXPECT_NE(ReadFile(*dir_ / "SupportClient/languageagent.cnf").find("support_name=me"),
            std::string::npos);

  // Once both clients are ready, a repeat call answers "has be initialized" and starts nothing, so
  // each journal still has a single start.
  EXPECT_EQ(Init("SupportAccount=me&SupportPassword=pw"), Code("0", "has be initialized"));
  EXPECT_EQ(Count(Journal("SupportClient"), "start pid="), 1u);
  EXPECT_EQ(Count(Journal("UserClient"), "start pid="), 1u);

  // A client without its window makes the next call start both again.
  e2e::WriteItem("UserClientCallBackWin", 24, "0");
  EXPECT_EQ(Init("SupportAccount=me&SupportPassword=pw"), kSuccess);
  EXPECT_TRUE(WaitFor([&] { return Count(Journal("SupportClient"), "start pid=") == 2 &&
                                   Count(Journal("UserClient"), "start pid=") == 2; }, 5000));
}

}  // namespace

namespace {

TEST_F(AgentTest, SameAgentAsStoredNeedsNoLookup) {
  // The stored agent file already names this agent and SDK password, so its stored account is used
  // instead of asking the vendor.
  testutil::WriteFile(*dir_ / "SupportClient/languageagent.cnf",
                      "[AGENT_INFO]\nagent_name=acme\nagent_sdk_password=sdk\n"
                      "agent_account_name=stored\nagent_account_password=spw\n");
  EXPECT_EQ(Init("Type=Support&AgentName=acme&AgentSDKPassword=sdk"), kSuccess);
  EXPECT_EQ(vendor_.Journal(), "");
  EXPECT_EQ(Item("SupportAccount"),
            "{\"data\":{\"name\":\"stored\",\"pwd\":\"spw\"},\"errorcode\":\"0\",\"message\":\"success\"}\n");
}

TEST_F(AgentTest, InitFailuresLeaveThePackageUninitialised) {
  // Giving SupportAccount without a password still requires AgentName. The last case has both
  // agent values, so it reaches the vendor, which answers APIResult;02;.
  const std::pair<std::string, std::string> cases[] = {
      {"Type=Support", Code("2", "Invalid parameters:AgentName!")},
      {"SupportAccount=me", Code("2", "Invalid parameters:AgentName!")},
      {"AgentName=a", Code("2", "Invalid parameters:AgentKey!")},
      {"AgentName=a&AgentSDKPassword=b&SupportPassword=x", ""},  // the vendor says no
  };
  SetVendor("body=APIResult%3B02%3B");
  for (const auto& c : cases) {
    const std::string expected =
        c.second.empty() ? Code("4", "Invalid Veritication:APIResult;02;") : c.second;
    EXPECT_EQ(Init(c.first), expected) << c.first;
  }
  // No failed call started either client.
  EXPECT_EQ(Journal("SupportClient") + Journal("UserClient"), "");

  // Clients that a person started are ready, but the server did not
  // initialise them: the next call does the whole work.
  testutil::ChildProcess user, support;
  // Both clients are started by hand in the same system root as the server, so they share its
  // items.
  user.Start({*dir_ / "UserClient/UserClient.exe"}, {{"VND_SYSTEM_ROOT", root_.path()}});
  support.Start({*dir_ / "SupportClient/SupportClient.exe"}, {{"VND_SYSTEM_ROOT", root_.path()}});
  ASSERT_TRUE(WaitState("UserClientState", "2"));
  EXPECT_EQ(Init("Type=Client"), kSuccess);
  EXPECT_TRUE(WaitFor([&] { return Count(Journal("UserClient"), "start pid=") == 2; }, 5000));
}

// "support" in lowercase is not the support type: the running client is stopped, nothing is
// started and no look-up is made.
TEST_F(AgentTest, UnknownTypeStopsClientsAndStartsNone) {
  testutil::ChildProcess user;
  user.Start({*dir_ / "UserClient/UserClient.exe"}, {{"VND_SYSTEM_ROOT", root_.path()}});
  ASSERT_TRUE(WaitState("UserClientState", "2"));
  EXPECT_EQ(Init("Type=support"), kSuccess);
  EXPECT_TRUE(WaitFor([&] { return Journal("UserClient").find("signal 15") != std::string::npos; }, 5000));
  EXPECT_EQ(Count(Journal("UserClient"), "start pid="), 1u);
  EXPECT_EQ(Journal("SupportClient"), "");
  EXPECT_EQ(vendor_.Journal(), "");
}

TEST_F(AgentTest, MissingProgramsGiveTheirCodes) {
  const std::string user = *dir_ / "UserClient/UserClient.exe";
  // Removing the executable makes the start fail with code 4 for the user client. The support
  // client's failure later reports code 5.
  ASSERT_EQ(unlink(user.c_str()), 0);
  EXPECT_EQ(Init("Type=Client"), Code("4", "Can not find UserClient.exe!"));

  // The failed start left the package uninitialised: a ready client does
  // not make the next call answer "has be initialized".
  ASSERT_TRUE(testutil::CopyFile(VND_USERCLIENT_BIN, user));
  testutil::ChildProcess manual;
  manual.Start({user}, {{"VND_SYSTEM_ROOT", root_.path()}});
  ASSERT_TRUE(WaitState("UserClientState", "2"));
  EXPECT_EQ(Init("Type=Client"), kSuccess);

  unlink((*dir_ / "SupportClient/SupportClient.exe").c_str());
  EXPECT_EQ(Init("Type=Support&SupportAccount=a&SupportPassword=b"),
            Code("5", "Can not find SupportClient.exe!"));
  ASSERT_EQ(unlink(user.c_str()), 0);
  // A directory now sits at the executable's path, so the file is found but the process cannot be
  // created.
  testutil::MakeDirs(user);
  EXPECT_EQ(Init("Type=Client"), Code("4", "CreateProcess call failed!"));
}

TEST_F(AgentTest, BlockingLookupHoldsOtherRequests) {
  // The vendor holds its reply for 1500 before answering.
  SetVendor("delay_ms=1500");
  using Clock = std::chrono::steady_clock;
  std::thread lookup([&] { Body("/apiVerificationAgent?" + Key() + "&AgentName=a&AuthCode=b"); });
  // After a 300 wait the look-up still has about 1200 to go, which is why the second request must
  // take more than 900.
  testutil::SleepMs(300);  // the look-up is under way
  Clock::time_point before = Clock::now();
  EXPECT_EQ(Body("/apiVndChanged?ConfName=x"), Code("0", "xsuccess"));
  EXPECT_GT(Clock::now() - before, std::chrono::milliseconds(900));  // waited for the look-up
  lookup.join();
  before = Clock::now();
  // Once the look-up is done, requests are answered without that wait.
  EXPECT_EQ(Body("/apiVndChanged?ConfName=y"), Code("0", "ysuccess"));
  EXPECT_LT(Clock::now() - before, std::chrono::seconds(1));
}

}  // namespace
