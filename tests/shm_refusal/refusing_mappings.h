// The in-process mappings of refusing_mappings.cpp, for the tests to look at.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace refusal {

// Every mapping created so far, by kernel name.
std::map<std::string, std::vector<char>>& Objects();
// The session number the stand-in reports.
extern uint32_t g_session;

}  // namespace refusal
