#include "api/md5.h"

#include <openssl/evp.h>

namespace {

// One digest context for the process, fetched and made once: every keyed
// request computes a digest, and setting one up costs more than the digest.
// Only the event-loop thread computes keys.
struct Md5Context {
  Md5Context() : md(EVP_MD_fetch(nullptr, "MD5", nullptr)), ctx(EVP_MD_CTX_new()) {}
  ~Md5Context() {
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
  }
  EVP_MD* md;
  EVP_MD_CTX* ctx;
};

}  // namespace

std::string Md5Hex(const std::string& bytes) {
  static Md5Context md5;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!md5.md || !md5.ctx || !EVP_DigestInit_ex2(md5.ctx, md5.md, nullptr) ||
      !EVP_DigestUpdate(md5.ctx, bytes.data(), bytes.size()) ||
      !EVP_DigestFinal_ex(md5.ctx, digest, &length))
    return "";
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}
