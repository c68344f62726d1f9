// The two JSON text forms of the system. Both keep every byte of a string as
// it stands (texts are code-page bytes, not UTF-8) and escape only quotes,
// backslashes and control characters.
#pragma once

#include <string>

#include <json/value.h>

// Compact form of the replies: no blanks or line breaks inside, members in
// key order, followed by one "\n".
std::string CompactJson(const Json::Value& value);

// Styled form of the documents written for the client programs: one member
// per line, three blanks of indentation, " : " between key and value, and a
// final "\n".
std::string StyledJson(const Json::Value& value);
