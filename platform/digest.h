// Message digests by the system's own cryptographic library.
#pragma once

#include <cstddef>
#include <string>

namespace plat {

constexpr size_t kMd5Bytes = 16;

// MD5 (RFC 1321) of a byte string into `digest`. False when the library
// cannot compute it. Keeps one library context for the life of the process;
// call from one thread only.
bool Md5Digest(const std::string& bytes, unsigned char (&digest)[kMd5Bytes]);

}  // namespace plat
