// The reply envelope, JSONP and the request-parameter rule, against a
// server running in this process.
#include <gtest/gtest.h>

#include <strings.h>

#include <memory>
#include <string>
#include <vector>

#include "http/http_test_env.h"
#include "platform/system.h"
#include "support/test_util.h"

namespace {

using testutil::HttpGet;
using testutil::HttpReply;

const std::string kUnrouted = "{\"errorcode\":\"1\",\"message\":\"Un-implemented methods!\"}\n";

std::string ParamsReply(const std::string& a, const std::string& b) {
  return "{\"a\":\"" + a + "\",\"b\":\"" + b +
         "\",\"errorcode\":\"0\",\"message\":\"success\"}\n";
}

class ServerReplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = testutil::FreePort();
    server_ = std::make_unique<httptest::RunningServer>(port_);
    ASSERT_TRUE(server_->server().IsListening());
  }

  httptest::LogCapture log_;
  uint16_t port_ = 0;
  std::unique_ptr<httptest::RunningServer> server_;
};

TEST_F(ServerReplyTest, UnroutedPathGetsCodeOneWithStatus200Client) {
  const HttpReply reply = HttpGet(port_, "/foo");
  ASSERT_TRUE(reply.ok) << reply.raw;
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.reason, "Client");
  EXPECT_EQ(reply.body, kUnrouted);
  EXPECT_EQ(reply.headers.at("content-type"), "application/json");
  EXPECT_EQ(reply.headers.at("x-content-type-options"), "nosniff");
  EXPECT_EQ(reply.headers.at("content-length"), std::to_string(kUnrouted.size()));
}

TEST_F(ServerReplyTest, EveryOtherPathIsUnrouted) {
  for (const char* target : {"/", "/Params", "/params/", "/apiGetSessionKey", "/foo?a=1"}) {
    const HttpReply reply = HttpGet(port_, target);
    EXPECT_EQ(reply.status, 200) << target;
    EXPECT_EQ(reply.body, kUnrouted) << target;
  }
}

TEST_F(ServerReplyTest, MethodAndBodyAreNotExamined) {
  const HttpReply reply = testutil::RawRequest(
      port_,
      "POST /foo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n"
      "Connection: close\r\n\r\nhello");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, kUnrouted);
}

struct JsonpCase {
  const char* target;
  const char* callback;  // "" for the plain reply
};

TEST_F(ServerReplyTest, JsonpWrapsWithTheSanitisedCallback) {
  const JsonpCase cases[] = {
      {"/foo?jsoncallback=cb", "cb"},
      {"/foo?JsonCallback=cb", "cb"},
      {"/foo?jsoncallback=cb1&jsoncallback=cb2", "cb1"},
      {"/foo?jsoncallback=a.b%255B0%255D$_9", "a.b[0]$_9"},
      // Markup and statements lose every character outside the name set.
      {"/foo?jsoncallback=%253Cscript%253Ex", "scriptx"},
      {"/foo?jsoncallback=alert(1)%3B//", "alert1"},
      {"/foo?jsoncallback=%2522%253E%253Cimg%2520src%253Dx%253E", "imgsrcx"},
      // Encoded "&" splits, encoded name letters count, "#" ends the query.
      {"/foo?x=1%26jsoncallback%3Dcb", "cb"},
      {"/foo?%6Asoncallback=cb", "cb"},
      {"/foo?jsoncallback=cb%23tail", "cb"},
      {"/foo%3Fjsoncallback=cb", "cb"},  // routed as "/foo%3F...", read as "/foo?..."
      // A decoded zero byte ends the target.
      {"/foo?jsoncallback=cb%00zz", "cb"},
      // Empty, or empty after sanitising: the plain reply.
      {"/foo?jsoncallback=", ""},
      {"/foo?jsoncallback=%253C%253E", ""},
      {"/foo?jsoncallback=%2528%2529", ""},
      // No parameters at all.
      {"/foo?jsoncallback=c+b", ""},
      {"/foo?jsoncallback=c%20b", ""},
      {"/foo?jsoncallback=cb&flag", ""},
      {"/foo?jsoncallback=%3Cscript%3E", ""},
  };
  for (const JsonpCase& c : cases) {
    const HttpReply reply = HttpGet(port_, c.target);
    ASSERT_TRUE(reply.ok) << c.target;
    EXPECT_EQ(reply.status, 200) << c.target;
    EXPECT_EQ(reply.reason, "Client") << c.target;
    EXPECT_EQ(reply.headers.at("x-content-type-options"), "nosniff") << c.target;
    if (c.callback[0] == '\0') {
      EXPECT_EQ(reply.body, kUnrouted) << c.target;
      EXPECT_EQ(reply.headers.at("content-type"), "application/json") << c.target;
    } else {
      EXPECT_EQ(reply.body, std::string(c.callback) + "(" + kUnrouted + ")") << c.target;
      EXPECT_EQ(reply.headers.at("content-type"), "application/javascript") << c.target;
    }
  }
}

struct ParamCase {
  const char* target;
  const char* a;
  const char* b;
};

TEST_F(ServerReplyTest, ParametersFollowTheDoubleDecodingRule) {
  const ParamCase cases[] = {
      {"/params", "", ""},
      {"/params?a=1&b=2", "1", "2"},
      {"/params?a=%2541", "A", ""},      // decoded twice
      {"/params?a=%252B", "+", ""},      // a literal plus
      {"/params?A=1&B=2", "1", "2"},     // names without regard to case
      {"/params?a=1&a=2", "1", ""},      // the first occurrence wins
      {"/params?a=1%26b%3D2", "1", "2"}, // an encoded "&" splits
      {"/params?a%3D1=2", "1=2", ""},    // split at the first "="
      {"/params?a=x%3Dy", "x=y", ""},
      {"/params?a=1%23&b=2", "1", ""},   // a decoded "#" ends the query
      {"/params?a=", "", ""},
      {"/params?a=%00&b=2", "", ""},     // a decoded zero byte ends the target
      // Any of these empties the whole list.
      {"/params?a=x+y&b=2", "", ""},
      {"/params?a=x%20y&b=2", "", ""},
      {"/params?a=1&flag&b=2", "", ""},
      {"/params?a=1&=2&b=3", "", ""},
      {"/params?a=%22&b=2", "", ""},
      {"/params?a=%3C&b=2", "", ""},
      {"/params?a=%C3%A9&b=2", "", ""},
      {"/params?a=%25&b=2", "", ""},     // a lone "%" after the first decoding
      {"/params?a=%7B%7D&b=2", "", ""},
      // Names only look alike.
      {"/params?xa=1&ab=2&b=3", "", "3"},
      {"/params?a&b=1", "", ""},
      {"/params#?a=1", "", ""},
      {"/params?c=1#&a=2", "", ""},
  };
  for (const ParamCase& c : cases) {
    const HttpReply reply = HttpGet(port_, c.target);
    ASSERT_TRUE(reply.ok) << c.target;
    EXPECT_EQ(reply.body, ParamsReply(c.a, c.b)) << c.target;
  }
}

// The one-pass reader against the library's decoder and parser, which stay
// the reference.
TEST(QueryParams, ReaderListsWhatTheLibraryParses) {
  const char* targets[] = {
      "/params", "/params?", "/params?a=1&b=2", "/params?a=%2541", "/params?a=%252B",
      "/params?a=%2B", "/params?A=1&a=2", "/params?a=1%26b%3D2", "/params?a%3D1=2",
      "/params?a=1%23&b=2", "/params?a=", "/params?a=%00&b=2", "/params?a=%2500b",
      "/params?a=x+y", "/params?a=x%20y", "/params?a=1&flag", "/params?a=1&=2",
      "/params?a=1&&b=2", "/params?&a=1", "/params?a=1&", "/params?a=1&&",
      "/params?a=%5B%5D", "/params?a=[]", "/params?a=%255B%255D", "/params?a=%C3%A9",
      "/params?a=%25", "/params?a=%2525", "/params?a=%7B%7D", "/p?a=1#f", "/p?a=1#f#g",
      "/p?a=1#f?g", "/p#?a=1", "/p?a=?b=c", "/p?a==", "/p?a=%3D%3D", "/a:b?x=1",
      "//host/p?a=1", "http://h/p?a=1", "x?a=1", "", "?a=1", "/", "/%2F?a=1",
      "/p%3Fa=1", "/p?a=%250A", "/p?a=%0A", "/p?a=b%2", "/p?a=b%2x", "/p?%61=1",
      "/p?a=%e2%82%ac", "/p?a=%2Be+f", "/p+q?a=1", "/p?a=1+%2B", "/p?jsoncallback=cb",
  };
  for (const char* target : targets) {
    EXPECT_EQ(CQueryParams(target).List(), ReadQueryParamsWithLibrary(target)) << target;
    for (const char* name : {"a", "A", "b", "jsoncallback", "x", ""}) {
      const QueryParamList list = ReadQueryParamsWithLibrary(target);
      std::string expected;
      for (const auto& pair : list) {
        if (*name && strcasecmp(pair.first.c_str(), name) == 0) {
          expected = pair.second;
          break;
        }
      }
      EXPECT_EQ(CQueryParams(target).Get(name), expected) << target << " " << name;
    }
  }
}

TEST_F(ServerReplyTest, JsonEscapesTheDecodedValueButKeepsItsBytes) {
  // A quote reaches the value through the double decoding and is escaped
  // by the JSON writer; bytes that are not UTF-8 stay as they are.
  const HttpReply quoted = HttpGet(port_, "/params?a=%2522%253Cx%253E");
  EXPECT_EQ(quoted.body, ParamsReply("\\\"<x>", ""));
  const HttpReply bytes = HttpGet(port_, "/bytes");
  EXPECT_EQ(bytes.body, "{\"errorcode\":\"0\",\"message\":\"\xA1\xA2\"}\n");
}

TEST_F(ServerReplyTest, ValueWithoutMembersIsNotAnswered) {
  const HttpReply reply = HttpGet(port_, "/empty-json", 300);
  EXPECT_EQ(reply.raw, "");
  // The server goes on answering.
  EXPECT_EQ(HttpGet(port_, "/foo").body, kUnrouted);
}

TEST_F(ServerReplyTest, KeepAliveConnectionServesSeveralRequests) {
  const HttpReply reply = testutil::RawRequest(
      port_,
      "GET /foo HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
      "GET /params?a=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  const std::string raw = reply.raw;
  EXPECT_NE(raw.find(kUnrouted), std::string::npos) << raw;
  EXPECT_NE(raw.find(ParamsReply("1", "")), std::string::npos) << raw;
}

// The Date header made once a second must give the very bytes the library
// writes itself: every form of request, each reply compared whole with the
// library's (again when a second passed between the two).
TEST_F(ServerReplyTest, DateHeaderHasTheLibrarysBytes) {
  const char* const exchanges[] = {
      "GET /foo HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
      "GET /foo?jsoncallback=cb HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
      "HEAD /foo HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
      "GET /params?a=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
      "GET /foo HTTP/1.0\r\nConnection: keep-alive\r\n\r\nGET /foo HTTP/1.0\r\n\r\n",
      "GET /foo HTTP/1.1\r\nHost: 127.0.0.1\r\nDate: Thu, 01 Jan 1970 00:00:00 GMT\r\n"
      "Connection: close\r\n\r\n",
  };
  for (const char* exchange : exchanges) {
    std::string own, library;
    for (int attempt = 0; attempt < 5 && (own.empty() || own != library); ++attempt) {
      CHTTPServer::MakeDateHeaderHere(true);
      own = testutil::RawRequest(port_, exchange).raw;
      CHTTPServer::MakeDateHeaderHere(false);
      library = testutil::RawRequest(port_, exchange).raw;
    }
    CHTTPServer::MakeDateHeaderHere(true);
    EXPECT_EQ(own, library) << exchange;
    EXPECT_EQ(own.find("\r\nDate: ") != std::string::npos,
              std::string(exchange).find("HTTP/1.1") != std::string::npos)
        << own;
  }
}

// The calendar under the Date header, on moments whose parts are known.
TEST(DateHeader, CalendarOfKnownMoments) {
  struct Moment {
    int64_t seconds;
    int year, month, day, weekday, hour, minute, second;
  };
  const Moment moments[] = {
      {0, 1970, 1, 1, 4, 0, 0, 0},
      {951782400, 2000, 2, 29, 2, 0, 0, 0},
      {1781333999, 2026, 6, 13, 6, 6, 59, 59},
      {4102444799, 2099, 12, 31, 4, 23, 59, 59},  // past the 32-bit range
  };
  for (const Moment& m : moments) {
    std::tm t;
    ASSERT_TRUE(plat::UtcTimeOf(m.seconds, &t)) << m.seconds;
    EXPECT_EQ((std::vector<int>{1900 + t.tm_year, t.tm_mon + 1, t.tm_mday, t.tm_wday, t.tm_hour,
                                t.tm_min, t.tm_sec}),
              (std::vector<int>{m.year, m.month, m.day, m.weekday, m.hour, m.minute, m.second}))
        << m.seconds;
  }
}

}  // namespace
