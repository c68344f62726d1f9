// The agent look-up at the vendor's web service.
#pragma once

#include <string>

struct AgentLookupResult {
  bool confirmed = false;  // the reply carried "APIResult;00;"
  std::string account;     // the account named after the marker
  std::string reply;       // the whole reply text (empty without a 200 answer)
};

// GETs url + "?" + agentKeyName + agentName + "&AuthCode=" + authCode, the
// two values percent-encoded (unreserved characters A-Z a-z 0-9 - . _ ~ stay
// as they are, so ordinary names and codes reach the vendor unchanged; a
// "&", "#" or "=" in a value can never add or cut a parameter), and reads the
// answer: confirmed when
// "APIResult;00;" occurs; the account is the text after it, less its last
// character when that text contains a ";". Blocks until the answer.
AgentLookupResult LookupAgentAccount(const std::string& url, const std::string& agentKeyName,
                                     const std::string& agentName, const std::string& authCode);

// Reads a look-up answer (the body, without the zero byte FetchURL adds):
// the marker rule of LookupAgentAccount.
AgentLookupResult ReadLookupAnswer(std::string reply);
