// What the fuzz targets share: a check that reports a finding and stops.
#pragma once

#include <json/reader.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

// A finding: prints what differs and aborts, which libFuzzer reports with
// the input that led to it.
[[noreturn]] inline void FuzzFinding(const char* what, const std::string& a,
                                     const std::string& b) {
  std::fprintf(stderr, "FINDING: %s\n--- got (%zu bytes)\n%s\n--- expected (%zu bytes)\n%s\n",
               what, a.size(), a.c_str(), b.size(), b.c_str());
  std::abort();
}

inline void ExpectSame(const char* what, const std::string& got, const std::string& expected) {
  if (got != expected) FuzzFinding(what, got, expected);
}

// Reads text as a strict JSON reader does (no comments, nothing after the
// value; duplicate names allowed, as the server's own reader allows them).
inline bool ReadStrictJson(const std::string& text, Json::Value* value) {
  static const std::unique_ptr<Json::CharReader> reader = [] {
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    builder["rejectDupKeys"] = false;
    return std::unique_ptr<Json::CharReader>(builder.newCharReader());
  }();
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), value, &errors);
}
