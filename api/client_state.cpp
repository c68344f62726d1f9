/*
 * Helpers the handlers share: they read a client's state and callback window from the
 * configuration table, and they end client processes that are still running.
 */
#include <cstdlib>

#include "api/handlers.h"
#include "clients/layout.h"
#include "clients/processes.h"
#include "config/conf_table.h"
#include "platform/process.h"

namespace {
constexpr unsigned kPauseAfterSupportClient = 150;
constexpr unsigned kPauseAfterUserClient = 200;
}  // namespace

std::string ReadClientState(CConfTable& table, const std::string& item) {
  Json::Value root;
  if (!table.GetConfigJson(item, root) || !root.isObject()) return "";
  const Json::Value& state = root["State"];
  if (state.isString()) return state.asString();
  if (state.isBool()) return state.asBool() ? "true" : "false";
  return "";
}

bool ReadClientWindow(CConfTable& table, const std::string& item, uint32_t* window) {
  std::string text;
  if (!table.GetConfigString(item, text) || text.empty()) return false;
  *window = static_cast<uint32_t>(std::atoi(text.c_str()));
  return *window != 0;
}

void EndRunningClients() {
  // A client that is not running is skipped, so its pause is never spent.
  if (FindProcess(kSupportClientImage)) {
    TerminateClient(kSupportClientImage);
    plat::SleepMs(kPauseAfterSupportClient);
  }
  if (FindProcess(kUserClientImage)) {
    TerminateClient(kUserClientImage);
    plat::SleepMs(kPauseAfterUserClient);
  }
}
