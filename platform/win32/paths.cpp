/*
 * Answers the platform's path questions on Windows. The data root comes from VND_SYSTEM_ROOT or
 * C:\, and the log file and the debug marker sit directly in it. ProgramPath grows its buffer
 * until the module name fits. MakeFilePrivate opens or creates a file and replaces its access list
 * with a protected one for the owner, the system account and the administrators.
 */
#include "platform/paths.h"

#include <windows.h>
#include <aclapi.h>
#include <shlwapi.h>

#include <cstdlib>
#include <vector>

#include "platform/win32/win32_util.h"

namespace plat {

const char kPathSep = '\\';

std::string SystemRoot() {
  // An unset or empty variable falls back to C:\.
  const char* root = std::getenv("VND_SYSTEM_ROOT");
  std::string r = (root != nullptr && root[0] != '\0') ? root : "C:\\";
  if (r.back() != '\\' && r.back() != '/') r += '\\';
  return r;
}

std::string ProgramPath() {
  // A result that fills the buffer up to its last character may have been
  // cut: ask again with twice the room, up to 8192 bytes.
  std::vector<char> buffer;
  DWORD length = 0;
  // Tries sizes 512, 1024, 2048, 4096 and 8192; doubling once more gives 16384, which is past the
  // bound and ends the loop.
  for (DWORD size = 512; size <= 10239; size *= 2) {
    buffer.assign(size, '\0');
    length = ::GetModuleFileNameA(nullptr, buffer.data(), size);
    if (length == 0) return std::string();
    // A length of size - 1 or more counts as possibly cut: with size 512, a 511-character result
    // is fetched again with 1024.
    if (length < size - 1) break;
  }
  // After the last try the length is clamped to the buffer.
  return std::string(buffer.data(), length < buffer.size() ? length : buffer.size());
}

std::string LogFilePath() { return SystemRoot() + "VarnidoAPIServer.log"; }

std::string DebugMarkerPath() {
  return SystemRoot() + "VarnidoAPIServer_EnableDebug";
}

bool PathExists(const std::string& path) {
  return !path.empty() && ::PathFileExistsA(path.c_str());
}

bool RemoveFile(const std::string& path) {
  return !path.empty() && ::DeleteFileA(path.c_str());
}

bool MakeFilePrivate(const std::string& path) {
  if (path.empty()) return false;
  // Never truncates: an existing file keeps its contents.
  win32::ScopedHandle file(::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE | READ_CONTROL | WRITE_DAC,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;

  // A protected DACL (nothing inherited from the folder) with full access
  // for the file's owner, the system account and the administrators only.
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // The owner SID points into descriptor, so descriptor is freed only after the new DACL has been
  // set.
  if (::GetSecurityInfo(file.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                        nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  BYTE system_sid[SECURITY_MAX_SID_SIZE], admins_sid[SECURITY_MAX_SID_SIZE];
  DWORD system_size = sizeof system_sid, admins_size = sizeof admins_sid;
  bool ok = ::CreateWellKnownSid(WinLocalSystemSid, nullptr, system_sid, &system_size) &&
            ::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins_sid,
                                 &admins_size);
  PACL acl = nullptr;
  if (ok) {
    EXPLICIT_ACCESSA grants[3] = {};
    PSID sids[3] = {owner, system_sid, admins_sid};
    for (int i = 0; i < 3; ++i) {
      grants[i].grfAccessPermissions = GENERIC_ALL;
      grants[i].grfAccessMode = SET_ACCESS;
      grants[i].grfInheritance = NO_INHERITANCE;
      grants[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
      grants[i].Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
      grants[i].Trustee.ptstrName = static_cast<LPSTR>(sids[i]);
    }
    ok = ::SetEntriesInAclA(3, grants, nullptr, &acl) == ERROR_SUCCESS;
  }
  if (ok)
    ok = ::SetSecurityInfo(file.get(), SE_FILE_OBJECT,
                           DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                           nullptr, nullptr, acl, nullptr) == ERROR_SUCCESS;
  if (acl != nullptr) ::LocalFree(acl);
  ::LocalFree(descriptor);
  return ok;
}

}  // namespace plat
