#include "platform/digest.h"

#include <windows.h>
#include <bcrypt.h>

namespace plat {

namespace {

// One CNG provider for the process, opened once: every keyed request
// computes a digest, and opening a provider costs far more than the digest.
struct Md5Provider {
  Md5Provider() {
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_MD5_ALGORITHM,
                                                      nullptr, 0)))
      algorithm = nullptr;
  }
  ~Md5Provider() {
    if (algorithm != nullptr) ::BCryptCloseAlgorithmProvider(algorithm, 0);
  }
  BCRYPT_ALG_HANDLE algorithm = nullptr;
};

}  // namespace

bool Md5Digest(const std::string& bytes, unsigned char (&digest)[kMd5Bytes]) {
  static Md5Provider md5;
  if (md5.algorithm == nullptr) return false;
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (!BCRYPT_SUCCESS(::BCryptCreateHash(md5.algorithm, &hash, nullptr, 0, nullptr, 0, 0)))
    return false;
  bool ok = BCRYPT_SUCCESS(::BCryptHashData(
                hash, reinterpret_cast<UCHAR*>(const_cast<char*>(bytes.data())),
                static_cast<ULONG>(bytes.size()), 0)) &&
            BCRYPT_SUCCESS(::BCryptFinishHash(hash, digest, kMd5Bytes, 0));
  ::BCryptDestroyHash(hash);
  return ok;
}

}  // namespace plat
