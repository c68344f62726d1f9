// The marker rule of the agent look-up answer, for any answer text: the
// agent is confirmed exactly when "APIResult;00;" occurs, and the account is
// the text after its first occurrence, less its last character when that
// text holds a ";".
#include <cstddef>
#include <cstdint>
#include <string>

#include "api/agent_lookup.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string kMarker = "APIResult;00;";
  const std::string reply(reinterpret_cast<const char*>(data), size);
  const AgentLookupResult result = ReadLookupAnswer(reply);
  ExpectSame("reply kept", result.reply, reply);

  const size_t at = reply.find(kMarker);
  if ((at != std::string::npos) != result.confirmed)
    FuzzFinding("confirmed differs from the marker", reply, "");
  std::string account;
  if (at != std::string::npos) {
    account = reply.substr(at + kMarker.size());
    if (account.find(';') != std::string::npos) account.erase(account.size() - 1);
  }
  ExpectSame("account", result.account, account);
  return 0;
}
