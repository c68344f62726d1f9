// Session keys against a controlled clock.
#include <event2/event.h>

#include <gtest/gtest.h>

#include "api/md5.h"
#include "api/varnido_api_server.h"
#include "host/settings.h"
#include "support/test_util.h"

namespace {

int64_t g_now = 0;
int64_t FakeNow() { return g_now; }

// A server object whose settings file lies beside this test program for the
// test's duration: each test runs in a copy of the program in a directory of
// its own, so that tests side by side do not share the file.
class SessionKeyTest : public ::testing::Test {
 protected:
  void Start(const std::string& settings) {
    ASSERT_FALSE(testutil::FileExists(GetConfPath())) << "a settings file is in the way";
    ASSERT_TRUE(testutil::WriteFile(GetConfPath(), settings));
    base_ = event_base_new();
    server_ = std::make_unique<CVarnidoAPIServer>(base_, testutil::FreePort());
    ASSERT_TRUE(server_->IsListening());
  }
  void TearDown() override {
    server_.reset();
    if (base_) event_base_free(base_);
    base_ = nullptr;
    if (testutil::InPrivateCopy()) unlink(GetConfPath().c_str());
    CVarnidoAPIServer::SetClockForTesting(nullptr);
  }

  testutil::ScopedSystemRoot root_;
  event_base* base_ = nullptr;
  std::unique_ptr<CVarnidoAPIServer> server_;
};

TEST_F(SessionKeyTest, KeyIsMd5OfSecretAndWindow) {
  if (testutil::RerunInPrivateProgramDir()) return;
  ASSERT_NO_FATAL_FAILURE(Start("[main]\nServerSecureKey=abc\nSessionKeyExpire=100\n"));
  CVarnidoAPIServer::SetClockForTesting(&FakeNow);
  g_now = 123456;
  EXPECT_EQ(server_->MakeSessionKey(false), Md5Hex("_abc_1234_"));
  EXPECT_EQ(server_->MakeSessionKey(true), Md5Hex("_abc_1233_"));
  EXPECT_EQ(server_->GetExpiresText(), "100");
}

TEST_F(SessionKeyTest, KeyLivesThroughTheNextWindowOnly) {
  if (testutil::RerunInPrivateProgramDir()) return;
  ASSERT_NO_FATAL_FAILURE(Start("[main]\nServerSecureKey=abc\nSessionKeyExpire=100\n"));
  CVarnidoAPIServer::SetClockForTesting(&FakeNow);
  g_now = 1099;  // the last second of window 10
  const std::string key = server_->MakeSessionKey(false);
  for (int64_t t : {1099, 1100, 1150, 1199}) {
    g_now = t;
    EXPECT_TRUE(server_->CheckSessionKey(key)) << t;
  }
  g_now = 1200;  // two boundaries later
  EXPECT_FALSE(server_->CheckSessionKey(key));
  std::string upper = server_->MakeSessionKey(false);
  for (char& c : upper) c = static_cast<char>(toupper(c));
  EXPECT_FALSE(server_->CheckSessionKey(upper));
  EXPECT_FALSE(server_->CheckSessionKey(""));
}

TEST_F(SessionKeyTest, PeriodFallsBackTo7200) {
  if (testutil::RerunInPrivateProgramDir()) return;
  const std::pair<const char*, const char*> cases[] = {
      {"", "7200"},         {"SessionKeyExpire=0", "7200"}, {"SessionKeyExpire=-5", "7200"},
      {"SessionKeyExpire=abc", "7200"}, {"SessionKeyExpire=30abc", "30"},
      {"SessionKeyExpire= 90s", "90"},
  };
  for (const auto& c : cases) {
    ASSERT_NO_FATAL_FAILURE(Start(std::string("[main]\n") + c.first + "\n"));
    EXPECT_EQ(server_->GetExpiresText(), c.second) << c.first;
    TearDown();
  }
}

TEST_F(SessionKeyTest, ExplicitlyEmptySecretAcceptsAnything) {
  if (testutil::RerunInPrivateProgramDir()) return;
  ASSERT_NO_FATAL_FAILURE(Start("[main]\nServerSecureKey=\n"));
  EXPECT_EQ(server_->MakeSessionKey(false), "");
  EXPECT_TRUE(server_->CheckSessionKey(""));
  EXPECT_TRUE(server_->CheckSessionKey("anything"));
}

// A settings file without the key (here only in another section) is broken,
// not open: no key, not even the right one, is accepted.
TEST_F(SessionKeyTest, MissingSecretRefusesEveryKey) {
  if (testutil::RerunInPrivateProgramDir()) return;
  ASSERT_NO_FATAL_FAILURE(Start("[other]\nServerSecureKey=abc\n"));
  EXPECT_EQ(server_->MakeSessionKey(false), "");
  EXPECT_FALSE(server_->CheckSessionKey(""));
  EXPECT_FALSE(server_->CheckSessionKey(Md5Hex("_abc_0_")));
}

// A period past the 32-bit range is clamped, not wrapped.
TEST_F(SessionKeyTest, HugePeriodIsClamped) {
  if (testutil::RerunInPrivateProgramDir()) return;
  const std::pair<const char*, const char*> cases[] = {
      {"99999999999", "2147483647"},
      {"2147483648", "2147483647"},
      {"4294967396", "2147483647"},  // wrapped, this would have been 100
      {"-99999999999", "7200"},
      {"2147483647", "2147483647"},
  };
  for (const auto& c : cases) {
    ASSERT_NO_FATAL_FAILURE(
        Start(std::string("[main]\nServerSecureKey=abc\nSessionKeyExpire=") + c.first + "\n"));
    EXPECT_EQ(server_->GetExpiresText(), c.second) << c.first;
    TearDown();
  }
}

}  // namespace
