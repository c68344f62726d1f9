// Stand-in for the support client, SupportClient.exe: publishes its window,
// follows the support account with its state ("2" with an account, "4"
// without one) and serves commands until "exit" or SIGTERM.
#include <string>

#include "common/client_common.h"

namespace {

std::string StateForAccount(CClientItems& items) {
  Json::Value account;
  const bool hasAccount = items.ReadJson("SupportAccount", account) &&
                          account.isObject() && account["name"].isString() &&
                          !account["name"].asString().empty();
  return hasAccount ? "2" : "4";
}

}  // namespace

int main(int argc, char** argv) {
  CJournal("SupportClient").Write(StartLine(argc, argv));
  CStandinClient client({"SupportClient", "SupportClientCallBackWin", "SupportClientState"});
  if (!client.Open()) return 1;
  auto follow = [&client] { client.SetState(StateForAccount(client.items())); };
  follow();
  return client.Run(follow);
}
