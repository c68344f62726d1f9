// Helpers shared by the Windows backend files. Not part of the platform
// interface: nothing above platform/ includes this header.
#pragma once

#include <windows.h>

#include <string>

namespace plat {
namespace win32 {

// Owns one kernel handle and closes it when it goes out of scope. Both null
// and INVALID_HANDLE_VALUE count as no handle.
class ScopedHandle {
 public:
  ScopedHandle() = default;
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ~ScopedHandle() { reset(); }
  ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.release()) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
  }
  // Closes the handle held so far (keeping the last error) and takes `handle`.
  void reset(HANDLE handle = nullptr);

 private:
  HANDLE handle_ = nullptr;
};

// A service-manager handle (SC_HANDLE), closed with CloseServiceHandle.
class ScopedServiceHandle {
 public:
  explicit ScopedServiceHandle(SC_HANDLE handle) : handle_(handle) {}
  ~ScopedServiceHandle() { reset(); }
  void reset(SC_HANDLE handle = nullptr) {
    if (handle_ != nullptr) ::CloseServiceHandle(handle_);
    handle_ = handle;
  }
  ScopedServiceHandle(const ScopedServiceHandle&) = delete;
  ScopedServiceHandle& operator=(const ScopedServiceHandle&) = delete;
  SC_HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr; }

 private:
  SC_HANDLE handle_;
};

// An open registry key, closed with RegCloseKey.
class ScopedKey {
 public:
  ScopedKey() = default;
  ~ScopedKey() {
    if (key_ != nullptr) ::RegCloseKey(key_);
  }
  ScopedKey(const ScopedKey&) = delete;
  ScopedKey& operator=(const ScopedKey&) = delete;
  HKEY* receive() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// The folder part of a path, up to and including its last backslash; empty
// when there is none.
std::string FolderOf(const std::string& path);

}  // namespace win32
}  // namespace plat
