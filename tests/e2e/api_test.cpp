// The HTTP API against the real server: exact reply bytes of every path.
#include <json/json.h>

#include "api/md5.h"
#include "e2e/server_fixture.h"

namespace {

using e2e::KeyFor;

// The settings quote the secret, yet keys built from the bare "s3cret" are accepted, so the quotes
// are not part of the stored secret.
constexpr char kSecret[] = "s3cret";
constexpr char kSettings[] = "[main]\nServerSecureKey = \"s3cret\"\nSessionKeyExpire=7200\n";

const std::string kUnimplemented = "{\"errorcode\":\"1\",\"message\":\"Un-implemented methods!\"}\n";
const std::string kBadKey = "{\"errorcode\":\"3\",\"message\":\"Invalid SessionKey!\"}\n";
const std::string kBadParams = "{\"errorcode\":\"2\",\"message\":\"Invalid parameters!\"}\n";

std::string Code(const std::string& code, const std::string& message) {
  return "{\"errorcode\":\"" + code + "\",\"message\":\"" + message + "\"}\n";
}

class ApiTest : public e2e::ServerTest {
 protected:
  void SetUp() override { StartServer(kSettings); }
  // The offset picks the key of a neighbouring time window: 0 is the current one and -1 the
  // previous one.
  std::string Key(int offset = 0) { return KeyFor(kSecret, 7200, offset); }
};

TEST_F(ApiTest, UnroutedPathsAnswerCodeOne) {
  // Routing is exact and case-sensitive: a trailing slash or a lowercased path falls through to
  // code 1, even with a key.
  for (const char* target : {"/", "/foo", "/APIGETSESSIONKEY", "/apiGetSessionKey/",
                             "/apiquitserver?SessionKey=x"}) {
    EXPECT_EQ(Body(target), kUnimplemented) << target;
  }
}

TEST_F(ApiTest, RepliesAreJsonOrJsonp) {
  testutil::HttpReply plain = Get("/foo");
  EXPECT_EQ(plain.headers["content-type"], "application/json");
  EXPECT_EQ(plain.headers["x-content-type-options"], "nosniff");

  testutil::HttpReply jsonp = Get("/foo?jsoncallback=cb");
  // The callback wraps the whole reply, trailing line feed included, and switches the content type
  // to JavaScript.
  EXPECT_EQ(jsonp.body, "cb(" + kUnimplemented + ")");
  EXPECT_EQ(jsonp.headers["content-type"], "application/javascript");
  EXPECT_EQ(jsonp.headers["x-content-type-options"], "nosniff");

  // Values are decoded twice, so "%253C" arrives as "<". Only letters, digits, '.', '$' and '_'
  // survive the filter, and a callback left empty gives a plain reply.
  const std::pair<std::string, std::string> callbacks[] = {
      {"", ""},                                    // empty: plain reply
      {"a.b$_9", "a.b$_9"},                        // the allowed characters stay
      {"a%5B0%5D", ""},  // brackets are allowed but spoil the query, as any bracket does
      {"%253Cscript%253Ealert(1)", "scriptalert1"},  // everything else goes
      {"%253C%253E", ""},
  };
  for (const auto& c : callbacks) {
    const std::string body = Body("/foo?jsoncallback=" + c.first);
    EXPECT_EQ(body, c.second.empty() ? kUnimplemented : c.second + "(" + kUnimplemented + ")")
        << c.first;
  }
}

TEST_F(ApiTest, GetSessionKeyNeedsTheSaltedSecret) {
  // The salted value is the lowercase MD5 hex of the secret. Uppercase hex, another secret's hash,
  // an empty value and a missing value are all refused alike.
  const std::string salted = Md5Hex(kSecret);
  std::string upper = salted;
  for (char& ch : upper) ch = static_cast<char>(toupper(ch));
  for (const std::string& query : {std::string(""), std::string("SaltedServerSecureKey="),
                                   "SaltedServerSecureKey=" + Md5Hex("other"),
                                   "SaltedServerSecureKey=" + upper}) {
    EXPECT_EQ(Body("/apiGetSessionKey?" + query), kBadParams) << query;
  }
  // The parameter name is matched without case, and the key returned is the one built for the
  // current window.
  EXPECT_EQ(Body("/apiGetSessionKey?saltedserversecurekey=" + salted),
            "{\"Expirs_in\":\"7200\",\"SessionKey\":\"" + Key() +
                "\",\"errorcode\":\"0\",\"message\":\"success\"}\n");
  EXPECT_EQ(Body("/apiGetSessionKey?SaltedServerSecureKey=" + salted + "&jsoncallback=f"),
            "f({\"Expirs_in\":\"7200\",\"SessionKey\":\"" + Key() +
                "\",\"errorcode\":\"0\",\"message\":\"success\"}\n)");
}

TEST_F(ApiTest, KeysOfThisAndThePreviousWindowAreAccepted) {
  std::string upper = Key();
  for (char& ch : upper) ch = static_cast<char>(toupper(ch));
  // Only the current and previous windows pass. The window before that, a future one, uppercased
  // hex, an empty key and a leading blank are all refused.
  const std::pair<std::string, bool> cases[] = {
      {Key(0), true}, {Key(-1), true}, {Key(-2), false}, {Key(1), false},
      {upper, false}, {"", false},     {"%20" + Key(), false},
  };
  for (const auto& c : cases) {
    const std::string body = Body("/apiListAllConfig?SessionKey=" + c.first);
    // An accepted key gets the data array, and every refusal is answered with the bad-key reply.
    EXPECT_EQ(body.compare(0, 9, "{\"data\":["), c.second ? 0 : 1) << c.first << " " << body;
    if (!c.second) {
      EXPECT_EQ(body, kBadKey);
    }
  }
  EXPECT_EQ(Body("/apiListAllConfig"), kBadKey);
}

TEST_F(ApiTest, ListAllConfigDescribesFourteenItemsInKeyOrder) {
  const std::string body = Body("/apiListAllConfig?SessionKey=" + Key());
  const std::string first =
      "{\"data\":[{\"ConfName\":\"CallBackMsg\",\"Description\":\"The callback message to "
      "send, in decimal numbers\",\"MaxValueLength\":\"24\",\"Readonly\":\"false\","
      "\"ValidValueRegex\":\"^[0-9]{1,24}$\"},";
  EXPECT_EQ(body.substr(0, first.size()), first);
  EXPECT_NE(body.find("\"Description\":\"Support Run Mode, normal\xA1\xA2plugin\xA1\xA2sdk\""),
            std::string::npos);
  const std::string last = "],\"errorcode\":\"0\",\"message\":\"success\"}\n";
  EXPECT_EQ(body.substr(body.size() - last.size()), last);

  // The items come sorted by name, each with exactly five fields. CommandParam, third in the list,
  // holds up to 320 bytes.
  Json::Value root;
  ASSERT_TRUE(Json::Reader().parse(body, root));
  const char* names[] = {"CallBackMsg", "CallerCallBackWin", "CommandParam", "ConnectionStatus",
                         "ListenPort", "LocalUserClientID", "RemoteModule", "RemotePassword",
                         "SupportAccount", "SupportClientCallBackWin", "SupportClientState",
                         "SupportMode", "UserClientCallBackWin", "UserClientState"};
  ASSERT_EQ(root["data"].size(), 14u);
  for (Json::ArrayIndex i = 0; i < 14; ++i) {
    EXPECT_EQ(root["data"][i]["ConfName"].asString(), names[i]);
    EXPECT_EQ(root["data"][i].size(), 5u);
  }
  EXPECT_EQ(root["data"][2]["MaxValueLength"].asString(), "320");
}

TEST_F(ApiTest, ConfigChecksKeyThenNameThenItem) {
  const std::string key = "&SessionKey=" + Key();
  // Checks run in order: key, then name, then read-only, then known item, then value. Item names
  // are case-sensitive here. A missing value fails the value check, and RemotePassword takes 32
  // bytes but not 33.
  const std::pair<std::string, std::string> cases[] = {
      {"/apiConfig?ConfValue=1", kBadKey},
      {"/apiConfig?ConfName=CallBackMsg&ConfValue=1&SessionKey=bad", kBadKey},
      {"/apiConfig?ConfValue=1" + key, kBadParams},
      {"/apiConfig?ConfName=&ConfValue=1" + key, kBadParams},
      {"/apiConfig?ConfName=ListenPort&ConfValue=1" + key, Code("4", "Can not change readonly item!")},
      {"/apiConfig?ConfName=Foo&ConfValue=1" + key, Code("4", "Un-supported config item!")},
      {"/apiConfig?ConfName=callbackmsg&ConfValue=1" + key, Code("4", "Un-supported config item!")},
      {"/apiConfig?ConfName=CallBackMsg&ConfValue=12a" + key, Code("4", "Invalid config value!")},
      {"/apiConfig?ConfName=CallBackMsg" + key, Code("4", "Invalid config value!")},
      {"/apiConfig?ConfName=RemotePassword&ConfValue=" + std::string(33, 'p') + key,
       Code("4", "Invalid config value!")},
      {"/apiConfig?ConfName=RemotePassword&ConfValue=" + std::string(32, 'p') + key,
       Code("0", "RemotePassword has been successfully set!")},
      {"/apiConfig?ConfName=CallBackMsg&ConfValue=5525" + key,
       Code("0", "CallBackMsg has been successfully set!")},
  };
  for (const auto& c : cases) EXPECT_EQ(Body(c.first), c.second) << c.first;
  // The values set above are read back unchanged.
  EXPECT_EQ(Body("/apiQueryConfig?ConfName=CallBackMsg" + key),
            "{\"data\":\"5525\",\"errorcode\":\"0\",\"message\":\"success\"}\n");
  EXPECT_EQ(Body("/apiQueryConfig?ConfName=RemotePassword" + key),
            "{\"data\":\"" + std::string(32, 'p') + "\",\"errorcode\":\"0\",\"message\":\"success\"}\n");
}

TEST_F(ApiTest, QueryConfigReadsTextJsonAndUnknownNames) {
  const std::string key = "&SessionKey=" + Key();
  // The key is checked before the name. With a valid key but no name the reply is "Invalid
  // parameters".
  EXPECT_EQ(Body("/apiQueryConfig?ConfName=Foo"), kBadKey);
  EXPECT_EQ(Body("/apiQueryConfig?" + key.substr(1)), kBadParams);
  // An unknown name is answered with empty data and success, while RemoteModule answers code 4.
  EXPECT_EQ(Body("/apiQueryConfig?ConfName=VndE2eUnknown" + key),
            "{\"data\":\"\",\"errorcode\":\"0\",\"message\":\"success\"}\n");
  EXPECT_EQ(Body("/apiQueryConfig?ConfName=RemoteModule" + key), Code("4", "not find config"));
}

// A client's item with comments is answered as plain JSON, and the answer
// follows the item as soon as it changes.
TEST_F(ApiTest, QueryConfigAnswersJsonWithoutComments) {
  // Comments are stripped and the keys come back sorted. Both -0.0 and 0.0 keep their written
  // form.
  const std::string target = "/apiQueryConfig?ConfName=ConnectionStatus&SessionKey=" + Key();
  const std::string data =
      "{\"data\":{\"RemoteID\":\"1\",\"Status\":\"connected\"},"
      "\"errorcode\":\"0\",\"message\":\"success\"}\n";
  e2e::WriteItem("ConnectionStatus", 256,
                 "// note\n{\"Status\" : \"connected\", /* who */ \"RemoteID\" : \"1\"}");
  EXPECT_EQ(Body(target), data);
  EXPECT_EQ(Body(target + "&jsoncallback=cb"), "cb(" + data + ")");
  e2e::WriteItem("ConnectionStatus", 256, "{\"n\":-0.0}");
  EXPECT_EQ(Body(target),
            "{\"data\":{\"n\":-0.0},\"errorcode\":\"0\",\"message\":\"success\"}\n");
  e2e::WriteItem("ConnectionStatus", 256, "{\"n\":0.0}");
  EXPECT_EQ(Body(target),
            "{\"data\":{\"n\":0.0},\"errorcode\":\"0\",\"message\":\"success\"}\n");
  // The shared item is emptied again, since other processes and later tests see the same block.
  e2e::WriteItem("ConnectionStatus", 256, "");
}

TEST_F(ApiTest, StatusPathsNeedNoKey) {
  // These paths need no key and echo the name, even for an unknown item, but a missing name still
  // fails.
  EXPECT_EQ(Body("/apiVndChanged"), kBadParams);
  EXPECT_EQ(Body("/apiVndChanged?ConfName=SupportClientState&SessionKey=bad"),
            Code("0", "SupportClientStatesuccess"));
  EXPECT_EQ(Body("/apiVndChanged?ConfName=NoSuchItem"), Code("0", "NoSuchItemsuccess"));
  EXPECT_EQ(Body("/apiQueryVndStatus?ConfName="), Code("0", ":success"));
  // CallBackMsg is set with a valid key, and the status path then reads it back with a bad key.
  ASSERT_EQ(Body("/apiConfig?ConfName=CallBackMsg&ConfValue=777&SessionKey=" + Key()),
            Code("0", "CallBackMsg has been successfully set!"));
  EXPECT_EQ(Body("/apiQueryVndStatus?ConfName=CallBackMsg&SessionKey=bad"),
            Code("0", "CallBackMsg:777success"));
}

TEST_F(ApiTest, SecretItemsNeedAKeyOnTheStatusPath) {
  ASSERT_EQ(Body("/apiConfig?ConfName=RemotePassword&ConfValue=pw1&SessionKey=" + Key()),
            Code("0", "RemotePassword has been successfully set!"));
  // Secret items are recognised without case. A missing key and a bad key are refused the same
  // way.
  for (const char* name : {"RemotePassword", "remotepassword", "SUPPORTACCOUNT"}) {
    EXPECT_EQ(Body(std::string("/apiQueryVndStatus?ConfName=") + name), kBadKey) << name;
    EXPECT_EQ(Body(std::string("/apiQueryVndStatus?ConfName=") + name + "&SessionKey=bad"),
              kBadKey);
  }
  // A key from the previous window is enough to read the secret.
  EXPECT_EQ(Body("/apiQueryVndStatus?ConfName=RemotePassword&SessionKey=" + Key(-1)),
            Code("0", "RemotePassword:pw1success"));
}

TEST_F(ApiTest, ParameterRule) {
  const std::pair<std::string, std::string> cases[] = {
      {"/apiVndChanged?ConfName=%2541", Code("0", "Asuccess")},         // decoded twice
      {"/apiVndChanged?confname=x", Code("0", "xsuccess")},             // names ignore case
      {"/apiVndChanged?ConfName=a&ConfName=b", Code("0", "asuccess")},  // first wins
      {"/apiVndChanged?ConfName=a%26ConfName%3Db", Code("0", "asuccess")},  // & splits
      {"/apiVndChanged?X=%26ConfName%3Db", Code("0", "bsuccess")},
      {"/apiVndChanged?ConfName=a+b", kBadParams},    // a blank spoils the whole query
      {"/apiVndChanged?ConfName=a%20b", kBadParams},
      {"/apiVndChanged?flag&ConfName=x", kBadParams},  // a pair without "="
      {"/apiVndChanged?ConfName=%22x%22", kBadParams},
      {"/apiVndChanged?ConfName=x%23y", Code("0", "xsuccess")},  // "#" ends the query
      {"/apiVndChanged?ConfName=%252B", Code("0", "+success")},
      {"/apiVndChanged?ConfName=", kBadParams},
  };
  for (const auto& c : cases) EXPECT_EQ(Body(c.first), c.second) << c.first;
  // The blank in x spoils the whole query, so even the valid SessionKey is not seen.
  EXPECT_EQ(Body("/apiListAllConfig?SessionKey=" + Key() + "&x=a+b"), kBadKey);
}

TEST_F(ApiTest, ScriptInValuesIsNotServedAsHtml) {
  // Double decoding turns the name into "<script>", yet the reply stays JSON with a JSON content
  // type.
  testutil::HttpReply reply = Get("/apiVndChanged?ConfName=%253Cscript%253E");
  EXPECT_EQ(reply.body, Code("0", "<script>success"));
  EXPECT_EQ(reply.headers["content-type"], "application/json");
}

class ApiNoSettingsTest : public e2e::ServerTest {
 protected:
  // Starting without settings leaves the secret empty.
  void SetUp() override { StartServer(); }
};

// With an empty secret the session key is empty, and any key, or none at all, is accepted.
TEST_F(ApiNoSettingsTest, EmptySecretAcceptsEveryKey) {
  EXPECT_EQ(Body("/apiGetSessionKey?SaltedServerSecureKey=" + Md5Hex("")),
            "{\"Expirs_in\":\"7200\",\"SessionKey\":\"\",\"errorcode\":\"0\",\"message\":\"success\"}\n");
  EXPECT_EQ(Body("/apiListAllConfig").compare(0, 9, "{\"data\":["), 0);
  EXPECT_EQ(Body("/apiListAllConfig?SessionKey=whatever").compare(0, 9, "{\"data\":["), 0);
}

}  // namespace
