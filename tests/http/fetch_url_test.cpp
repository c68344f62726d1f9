// FetchURL against the vendor look-up stand-in.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "http/http_client.h"
#include "http/http_test_env.h"
#include "support/test_util.h"

namespace {

using Clock = std::chrono::steady_clock;

// The vendor look-up path, which the test server answers with its configured reply.
constexpr const char* kLookupPath = "/ktapi/GetServicerForSDK.php";

// The text FetchURL gives after a 200 answer: the body and one zero byte.
std::string Ok(const std::string& body) { return body + std::string(1, '\0'); }

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One test server serves the whole suite. Each test first resets it through /control/reset, so
// replies set by an earlier test cannot leak in, and log_ gathers this test's log lines.
class FetchURLTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { vendor_ = new httptest::VendorLookup(); }
  static void TearDownTestSuite() {
    delete vendor_;
    vendor_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(vendor_->ok());
    ASSERT_EQ(FetchURL(Url("/control/reset")), Ok("OK\n"));
  }

  static std::string Url(const std::string& target) { return vendor_->Url(target); }

  httptest::LogCapture log_;
  static httptest::VendorLookup* vendor_;
};

httptest::VendorLookup* FetchURLTest::vendor_ = nullptr;

// The request target is the path, "?" and the query: an empty path becomes "/", a missing query
// becomes empty, and a fragment is dropped. The server echoes the target and the Host header it
// received.
TEST_F(FetchURLTest, RequestTargetAndHostHeader) {
  const std::string port = std::to_string(vendor_->port());
  const struct {
    std::string url;
    std::string target;
  } cases[] = {
      {Url(""), "/"},  // neither path nor query
      {Url("/"), "/?"},
      {Url("/echo"), "/echo?"},  // a path without a query gets an empty one
      {Url("/echo?"), "/echo?"},
      {Url("/echo?a=1&b=x%20y"), "/echo?a=1&b=x%20y"},
      {Url("/echo#frag"), "/echo?"},
      // The scheme is not looked at: plain HTTP on the given port.
      {"https://127.0.0.1:" + port + "/echo?s=1", "/echo?s=1"},
  };
  for (const auto& c : cases) {
    // The Host header names the host without the port.
    EXPECT_EQ(FetchURL(c.url), Ok("TARGET=" + c.target + "\nHOST=127.0.0.1\n")) << c.url;
  }
}

// "APIResult;00;svc01;" has 19 bytes, and the added zero makes 20. The server's journal and the
// log record the full URL and the result.
TEST_F(FetchURLTest, OkAnswerGivesBodyAndOneZeroByte) {
  const std::string result =
      FetchURL(Url(std::string(kLookupPath) + "?vendorID=agent1&AuthCode=code1"));
  EXPECT_EQ(result, Ok("APIResult;00;svc01;"));
  EXPECT_EQ(result.size(), 20u);
  EXPECT_NE(vendor_->Journal().find(std::string(kLookupPath) + "?vendorID=agent1&AuthCode=code1\n"),
            std::string::npos)
      << vendor_->Journal();
  const std::string log = log_.Text();
  EXPECT_NE(log.find("In CHTTPClient::RequestURL, sURL=\"" + Url(kLookupPath) +
                     "?vendorID=agent1&AuthCode=code1\"\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(": HTTP OK, Result:\n\"APIResult;00;svc01;\"\n"), std::string::npos) << log;
  EXPECT_NE(log.find(": Got HTTP response from server\n"), std::string::npos) << log;
}

// An empty 200 body still gives one zero byte, which tells it apart from the empty text of a
// failure.
TEST_F(FetchURLTest, EmptyBodyGivesOneZeroByte) {
  EXPECT_EQ(FetchURL(Url("/empty")), std::string(1, '\0'));
}

// Any status other than 200 gives the empty text, including 204 and an unknown path.
TEST_F(FetchURLTest, OtherStatusesGiveTheEmptyText) {
  for (const char* target : {"/status/404", "/status/500", "/status/204", "/nowhere"}) {
    EXPECT_EQ(FetchURL(Url(target)), "") << target;
  }
  EXPECT_NE(log_.Text().find(": Got HTTP response from server\n"), std::string::npos);
}

TEST_F(FetchURLTest, MovedPermanentlyIsNotFollowed) {
  // Its Location names the look-up path, which would answer 200.
  EXPECT_EQ(FetchURL(Url("/status/301")), "");
  EXPECT_NE(log_.Text().find(": The uri moved permanently\n"), std::string::npos) << log_.Text();
}

// Found redirects are followed, including an absolute Location passed in the query and a chain
// whose answers each close their connection.
TEST_F(FetchURLTest, FoundIsFollowed) {
  EXPECT_EQ(FetchURL(Url("/status/302")), Ok("APIResult;00;svc01;"));
  EXPECT_EQ(FetchURL(Url("/redirect?to=" + testutil::UrlEncode(Url("/echo?r=1")))),
            Ok("TARGET=/echo?r=1\nHOST=127.0.0.1\n"));
  // Also when each answer closes its connection.
  EXPECT_EQ(FetchURL(Url("/chain?n=3&close=1")), Ok("chain end\n"));
}

// A chain of 10 redirects ends at the body, while 11 gives the empty text. A self-redirect is cut
// off well under 5 seconds.
TEST_F(FetchURLTest, AtMostTenRedirectsAreFollowed) {
  EXPECT_EQ(FetchURL(Url("/chain?n=10")), Ok("chain end\n"));
  EXPECT_EQ(FetchURL(Url("/chain?n=11")), "");
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(FetchURL(Url("/redirect-self")), "");
  EXPECT_LT(SecondsSince(start), 5.0);
}

// A relative or empty Location ends the request at once with the empty text.
TEST_F(FetchURLTest, RelativeLocationGivesTheEmptyText) {
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(FetchURL(Url("/relative")), "");
  EXPECT_EQ(FetchURL(Url("/redirect?to=")), "");  // 302 with an empty Location
  EXPECT_LT(SecondsSince(start), 5.0);
}

// Each URL fails within a second, and no "HTTP request failed" line appears, so no request went
// out.
TEST_F(FetchURLTest, UnusableUrlsStartNothing) {
  for (const char* url : {"", "not a url", "/no/host", "http://127.0.0.1:1/a b",
                          "http://127.0.0.1:1/\x01"}) {
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(FetchURL(url), "") << url;
    EXPECT_LT(SecondsSince(start), 1.0) << url;
  }
  EXPECT_EQ(log_.Text().find("HTTP request failed"), std::string::npos);
}

TEST_F(FetchURLTest, SlowAnswerIsAwaited) {
  const Clock::time_point start = Clock::now();
  // The answer is held back 400 ms; 0.39 seconds leaves room for clock rounding.
  EXPECT_EQ(FetchURL(Url("/delay?ms=400")), Ok("delayed\n"));
  EXPECT_GE(SecondsSince(start), 0.39);
}

// The look-up path's configurable replies, set at run time.
TEST_F(FetchURLTest, LookupRepliesAreConfigurable) {
  // %3B in the control query becomes ";". An empty body gives one zero byte, and status 404 gives
  // the empty text. A later set without body keeps the "x" given before, which is why the delayed
  // 200 answers "x". The reset restores the default reply.
  const std::string lookup = Url(std::string(kLookupPath) + "?companyName=c&AuthCode=p");
  EXPECT_EQ(FetchURL(Url("/control/set?body=APIResult%3B01%3B")), Ok("OK\n"));
  EXPECT_EQ(FetchURL(lookup), Ok("APIResult;01;"));
  EXPECT_EQ(FetchURL(Url("/control/set?body=")), Ok("OK\n"));
  EXPECT_EQ(FetchURL(lookup), Ok(""));
  EXPECT_EQ(FetchURL(Url("/control/set?body=x&status=404")), Ok("OK\n"));
  EXPECT_EQ(FetchURL(lookup), "");
  EXPECT_EQ(FetchURL(Url("/control/set?status=302")), Ok("OK\n"));
  EXPECT_EQ(FetchURL(lookup), "");  // a redirect to itself, cut after 10
  EXPECT_EQ(FetchURL(Url("/control/set?status=200&delay_ms=300")), Ok("OK\n"));
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(FetchURL(lookup), Ok("x"));
  EXPECT_GE(SecondsSince(start), 0.29);
  EXPECT_EQ(FetchURL(Url("/control/reset")), Ok("OK\n"));
  EXPECT_EQ(FetchURL(lookup), Ok("APIResult;00;svc01;"));
}

TEST(VendorLookupStandIn, CommandLineSetsTheLookupReply) {
  // The look-up server takes its reply and status from its command line. Its journal records the
  // target as the path with an empty query.
  httptest::VendorLookup vendor({"--reply", "APIResult;00;agentX", "--status", "200"});
  ASSERT_TRUE(vendor.ok());
  EXPECT_EQ(FetchURL(vendor.Url(kLookupPath)), Ok("APIResult;00;agentX"));
  EXPECT_EQ(vendor.Journal(), std::string(kLookupPath) + "?\n");

  httptest::VendorLookup missing({"--status", "404"});
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(FetchURL(missing.Url(kLookupPath)), "");
}

// Slow by nature: libevent retries a refused connection 5 times after
// 2, 4, 8, 16 and 32 seconds, so the empty result comes after about 62 s.
// Under Windows (Wine) the refusal is final at once: no retries there.
TEST(FetchURLRefused, EmptyAfterTheLibraryRetries) {
  httptest::LogCapture log;
  const uint16_t port = testutil::FreePort();
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(FetchURL("http://127.0.0.1:" + std::to_string(port) + "/x"), "");
  const double seconds = SecondsSince(start);
  // On Windows a refused connection fails at once, so only the upper bound applies there.
  if (!testutil::kRunsOnWindows) {
    EXPECT_GE(seconds, 60.0);
  }
  EXPECT_LT(seconds, 70.0);
  EXPECT_NE(log.Text().find(": HTTP request failed!\n"), std::string::npos) << log.Text();
}

}  // namespace
