/*
 * Maps one named shared-memory block and exposes its data area. The constructor builds a Global
 * name and a per-session Local name from the lower-cased base, then tries opening and creating the
 * mapping through the plat layer. It maps a view holding the signature word followed by the data.
 * The destructor unmaps that view using the same total size and closes the mapping.
 */
#include "shm/shared_mem.h"

#include <cctype>
#include <cstring>

#include "platform/shared_memory.h"

namespace {

constexpr const char* kDefaultBaseName = "DefaultSharedMemIntName";

std::string LowerBase(const std::string& baseName) {
  // An empty base falls back to a fixed default name, so both namespaces still get a usable name.
  if (baseName.empty()) return kDefaultBaseName;
  std::string lower(baseName);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

}  // namespace

std::string CSharedMem::GlobalName(const std::string& baseName) {
  return "Global\\" + LowerBase(baseName);
}

std::string CSharedMem::LocalName(const std::string& baseName) {
  // The session id is appended directly: base "Abc" in session 1 gives "Local\abc1".
  return "Local\\" + LowerBase(baseName) + std::to_string(plat::CurrentSessionId());
}

CSharedMem::CSharedMem(const std::string& baseName, size_t size) : m_nSize(size) {
  // The mapping carries the 4-byte signature ahead of the data, so a size of 256 maps 260 bytes.
  const size_t total = size + sizeof(uint32_t);
  const std::string global = GlobalName(baseName);
  const std::string local = LocalName(baseName);
  // Any existing block wins over a new one, the global namespace over the
  // session's own.
  m_hMapping = plat::OpenSharedMapping(global);
  if (!m_hMapping) m_hMapping = plat::OpenSharedMapping(local);
  if (!m_hMapping) m_hMapping = plat::CreateSharedMapping(global, total);
  if (!m_hMapping) m_hMapping = plat::CreateSharedMapping(local, total);
  if (!m_hMapping) return;

  void* view = plat::MapSharedView(m_hMapping, total);
  if (!view) return;
  m_pView = static_cast<uint32_t*>(view);
  m_pData = static_cast<char*>(view) + sizeof(uint32_t);
  // Only a block without the signature is zeroed, so a block that is already signed keeps its
  // contents.
  if (*m_pView != kSharedMemSignature) {
    std::memset(m_pData, 0, size);
    *m_pView = kSharedMemSignature;
  }
}

CSharedMem::~CSharedMem() {
  if (m_pView) plat::UnmapSharedView(m_pView, m_nSize + sizeof(uint32_t));
  m_pView = nullptr;
  m_pData = nullptr;
  plat::CloseSharedMapping(m_hMapping);
}
