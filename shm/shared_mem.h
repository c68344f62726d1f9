// CSharedMem: one named shared-memory block shared with the client programs.
//
// Layout: a uint32 signature 0x12345678 (little-endian), then the data area of
// N bytes. A block is found under "Global\<base>" or, where global objects
// may not be created, "Local\<base><session id>", the base lower-cased.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {
struct SharedMapping;
}

constexpr uint32_t kSharedMemSignature = 0x12345678;

class CSharedMem {
 public:
  // Opens the block of that base name, or creates it with a zeroed data area
  // of `size` bytes: an existing Global block, an existing Local block, a new
  // Global block, a new Local block, in this order. Success shows in
  // GetSharedBuf() being non-null; a block that exists with a smaller size
  // is not mapped. A block found without the signature is zeroed and signed.
  CSharedMem(const std::string& baseName, size_t size);
  ~CSharedMem();
  CSharedMem(const CSharedMem&) = delete;
  CSharedMem& operator=(const CSharedMem&) = delete;

  // The data area, or null when the block could not be opened or mapped.
  char* GetSharedBuf() const { return m_pData; }
  size_t GetSize() const { return m_nSize; }

  // Kernel object names for a base name (lower-cased inside).
  static std::string GlobalName(const std::string& baseName);
  static std::string LocalName(const std::string& baseName);

 private:
  plat::SharedMapping* m_hMapping = nullptr;
  uint32_t* m_pView = nullptr;
  char* m_pData = nullptr;
  size_t m_nSize = 0;
};
