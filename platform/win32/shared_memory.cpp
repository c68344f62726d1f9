#include "platform/shared_memory.h"

#include <windows.h>

namespace plat {

// Named file mappings backed by the paging file. The kernel counts the
// handles: a mapping lives exactly while some process holds a handle to it,
// and dies with its last holder, also when that holder is killed. No lock
// or clean-up protocol is needed on this system.
struct SharedMapping {
  HANDLE handle;
};

namespace {

SharedMapping* Wrap(HANDLE handle) {
  if (handle == nullptr) return nullptr;
  return new SharedMapping{handle};
}

}  // namespace

SharedMapping* OpenSharedMapping(const std::string& name) {
  return Wrap(::OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, name.c_str()));
}

SharedMapping* CreateSharedMapping(const std::string& name, size_t size) {
  // An absolute descriptor with a present, null DACL: any account in any
  // session may open the mapping.
  SECURITY_DESCRIPTOR descriptor;
  if (!::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !::SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE))
    return nullptr;
  SECURITY_ATTRIBUTES attributes;
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = &descriptor;
  attributes.bInheritHandle = FALSE;
  // An existing mapping of that name is opened instead (ERROR_ALREADY_EXISTS).
  return Wrap(::CreateFileMappingA(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0,
                                   static_cast<DWORD>(size), name.c_str()));
}

void* MapSharedView(SharedMapping* mapping, size_t size) {
  if (mapping == nullptr || size == 0) return nullptr;
  // A view larger than the mapping is refused by the system.
  return ::MapViewOfFile(mapping->handle, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size);
}

void UnmapSharedView(void* view, size_t) {
  if (view != nullptr) ::UnmapViewOfFile(view);
}

void CloseSharedMapping(SharedMapping* mapping) {
  if (mapping == nullptr) return;
  ::CloseHandle(mapping->handle);
  delete mapping;
}

uint32_t CurrentSessionId() {
  DWORD session = 0;
  if (!::ProcessIdToSessionId(::GetCurrentProcessId(), &session)) return 0;
  return session;
}

}  // namespace plat
