// The two JSON text forms of the system. Both keep every byte of a string as
// it stands (texts are code-page bytes, not UTF-8), escape only quotes,
// backslashes and control characters, and never write comments.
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

// The replies most requests get, written straight from their texts. Each
// gives the same bytes as CompactJson of the object it stands for.
//
// Appends the text as a JSON string, quotes included.
void AppendJsonString(std::string& out, const std::string& text);
// {"errorcode":code,"message":message} and "\n".
std::string CodeReplyJson(const std::string& code, const std::string& message);
// The same, appended to out.
void AppendCodeReplyJson(std::string& out, const std::string& code, const std::string& message);
// {"data":data,"errorcode":"0","message":"success"} and "\n", where data is
// the compact JSON text of the data (without a line end).
std::string DataReplyJson(const std::string& data);
