#include "platform/digest.h"

#include <openssl/evp.h>

namespace plat {

namespace {

// One digest context for the process, fetched and made once: every keyed
// request computes a digest, and setting one up costs more than the digest.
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

bool Md5Digest(const std::string& bytes, unsigned char (&digest)[kMd5Bytes]) {
  static Md5Context md5;
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!md5.md || !md5.ctx || !EVP_DigestInit_ex2(md5.ctx, md5.md, nullptr) ||
      !EVP_DigestUpdate(md5.ctx, bytes.data(), bytes.size()) ||
      !EVP_DigestFinal_ex(md5.ctx, out, &length) || length != kMd5Bytes)
    return false;
  for (size_t i = 0; i < kMd5Bytes; ++i) digest[i] = out[i];
  return true;
}

}  // namespace plat
