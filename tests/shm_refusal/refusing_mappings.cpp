// A stand-in for the system's named mappings, linked into this test program
// in place of the backend's: it keeps mappings in the process and refuses to
// create "Global\" names, as a system does for an account without the right
// to create global objects. No real system refuses under Wine, and the
// test machine's root may create global blocks on Linux, so the refusal is
// injected here.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/shared_memory.h"
#include "shm_refusal/refusing_mappings.h"

namespace plat {

struct SharedMapping {
  std::string name;
};

}  // namespace plat

namespace refusal {

std::map<std::string, std::vector<char>>& Objects() {
  static std::map<std::string, std::vector<char>> objects;
  return objects;
}

uint32_t g_session = 0;

}  // namespace refusal

namespace plat {

SharedMapping* OpenSharedMapping(const std::string& name) {
  if (refusal::Objects().count(name) == 0) return nullptr;
  return new SharedMapping{name};
}

SharedMapping* CreateSharedMapping(const std::string& name, size_t size) {
  if (name.compare(0, 7, "Global\\") == 0) return nullptr;
  refusal::Objects().emplace(name, std::vector<char>(size, '\0'));
  return new SharedMapping{name};
}

void* MapSharedView(SharedMapping* mapping, size_t size) {
  if (mapping == nullptr) return nullptr;
  std::vector<char>& object = refusal::Objects()[mapping->name];
  return size <= object.size() ? object.data() : nullptr;
}

void UnmapSharedView(void*, size_t) {}

void CloseSharedMapping(SharedMapping* mapping) { delete mapping; }

uint32_t CurrentSessionId() { return refusal::g_session; }

}  // namespace plat
