/*
 * Formats the platform's MD5 digest as lowercase hex, high nibble first, so the byte 0xa5 becomes
 * "a5"; when the digest fails, the result is empty.
 */
#include "api/md5.h"

#include "platform/digest.h"

std::string Md5Hex(const std::string& bytes) {
  unsigned char digest[plat::kMd5Bytes];
  if (!plat::Md5Digest(bytes, digest)) return "";
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * plat::kMd5Bytes);
  for (unsigned char byte : digest) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  return hex;
}
