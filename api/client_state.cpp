#include <cstdlib>

#include "api/handlers.h"
#include "config/conf_table.h"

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
