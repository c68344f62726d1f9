// MD5 (RFC 1321) of a byte string, as 32 lowercase hexadecimal digits.
#pragma once

#include <string>

std::string Md5Hex(const std::string& bytes);
