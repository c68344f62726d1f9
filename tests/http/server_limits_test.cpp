// Requests over the size limits are refused; the server stays small and
// goes on answering.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "http/http_test_env.h"
#include "support/test_util.h"

namespace {

using testutil::HttpGet;
using testutil::HttpReply;
using testutil::RawRequest;

const std::string kUnrouted = "{\"errorcode\":\"1\",\"message\":\"Un-implemented methods!\"}\n";

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, 6, "VmRSS:") == 0) return std::stol(line.substr(6));
  return -1;
}

class ServerLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = testutil::FreePort();
    server_ = std::make_unique<httptest::RunningServer>(port_);
    ASSERT_TRUE(server_->server().IsListening());
  }

  // A refused request gets no 200 answer: an error status, or the
  // connection closes (possibly reset while the client is still sending).
  static void ExpectRefused(const HttpReply& reply) {
    EXPECT_TRUE(reply.status == 0 || reply.status == 400 || reply.status == 413)
        << reply.raw.substr(0, 200);
    EXPECT_EQ(reply.raw.find("errorcode"), std::string::npos);
  }

  uint16_t port_ = 0;
  std::unique_ptr<httptest::RunningServer> server_;
};

TEST_F(ServerLimitsTest, HeadersOverSixteenKiBAreRefused) {
  // Just under the limit still works.
  const std::string small(12 * 1024, 'x');
  EXPECT_EQ(RawRequest(port_, "GET /foo HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + small +
                                  "\r\nConnection: close\r\n\r\n")
                .body,
            kUnrouted);

  const std::string big(20 * 1024, 'x');
  const HttpReply refused = RawRequest(
      port_, "GET /foo HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + big + "\r\nConnection: close\r\n\r\n");
  ExpectRefused(refused);
  EXPECT_EQ(HttpGet(port_, "/foo").body, kUnrouted);

  // Many short header lines count the same.
  std::string many;
  for (int i = 0; i < 1000; ++i) many += "X-H" + std::to_string(i) + ": 0123456789\r\n";
  ExpectRefused(RawRequest(port_, "GET /foo HTTP/1.1\r\nHost: 127.0.0.1\r\n" + many + "\r\n"));
  EXPECT_EQ(HttpGet(port_, "/foo").body, kUnrouted);
}

TEST_F(ServerLimitsTest, RequestLineOverTheLimitIsRefused) {
  const std::string target = "/foo?a=" + std::string(20 * 1024, 'x');
  ExpectRefused(HttpGet(port_, target));
  EXPECT_EQ(HttpGet(port_, "/foo").body, kUnrouted);
}

TEST_F(ServerLimitsTest, BodiesOverSixteenKiBAreRefused) {
  const std::string body(20 * 1024, 'b');
  const HttpReply refused =
      RawRequest(port_, "POST /foo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  ExpectRefused(refused);
  // A body announced as larger than the limit is refused before it comes.
  ExpectRefused(RawRequest(port_,
                           "GET /foo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000000000\r\n"
                           "Connection: close\r\n\r\n",
                           2000));
  const std::string chunk(8 * 1024, 'c');
  std::string chunked = "POST /foo HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (int i = 0; i < 4; ++i) chunked += "2000\r\n" + chunk + "\r\n";
  chunked += "0\r\n\r\n";
  ExpectRefused(RawRequest(port_, chunked, 2000));
  EXPECT_EQ(HttpGet(port_, "/foo").body, kUnrouted);
}

TEST_F(ServerLimitsTest, MemoryStaysFlatUnderOversizedRequests) {
  const std::string flood =
      "GET /foo HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + std::string(4 * 1024 * 1024, 'x');
  // Warm up the allocator and the library's buffers.
  for (int i = 0; i < 5; ++i) HttpGet(port_, "/foo");
  const long before = ResidentKiB();
  for (int i = 0; i < 8; ++i) ExpectRefused(RawRequest(port_, flood, 2000));
  EXPECT_EQ(HttpGet(port_, "/foo").body, kUnrouted);
  const long after = ResidentKiB();
  // 32 MiB were sent; the server kept at most a few buffers of 16 KiB.
  EXPECT_LT(after - before, 2048) << "RSS grew from " << before << " to " << after << " KiB";
}

}  // namespace
