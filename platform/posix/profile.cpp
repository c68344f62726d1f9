#include "platform/profile.h"

#include <cerrno>
#include <vector>

#include "platform/posix/posix_util.h"

namespace plat {

namespace {

const char kBlanks[] = " \t\r\v\f";
const char kUtf8Bom[] = "\xEF\xBB\xBF";

std::string Trim(const std::string& s) {
  size_t begin = s.find_first_not_of(kBlanks);
  if (begin == std::string::npos) return std::string();
  size_t end = s.find_last_not_of(kBlanks);
  return s.substr(begin, end - begin + 1);
}

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// One line of the file. [begin, end) is its text without the line end;
// [end, next) is the line end ("\n", "\r\n" or nothing on the last line).
struct Line {
  enum Kind { kOther, kSection, kKey };
  Kind kind = kOther;
  size_t begin = 0, end = 0, next = 0;
  std::string name;   // section or key name, blanks dropped
  std::string value;  // a key's value as read
};

std::vector<Line> ParseLines(const std::string& text, size_t start) {
  std::vector<Line> lines;
  size_t pos = start;
  while (pos < text.size()) {
    Line line;
    line.begin = pos;
    size_t newline = text.find('\n', pos);
    line.next = newline == std::string::npos ? text.size() : newline + 1;
    line.end = newline == std::string::npos ? text.size() : newline;
    if (line.end > line.begin && text[line.end - 1] == '\r') --line.end;
    std::string content = Trim(text.substr(line.begin, line.end - line.begin));
    if (!content.empty() && content[0] == '[') {
      line.kind = Line::kSection;
      size_t close = content.find(']');
      line.name = Trim(content.substr(
          1, close == std::string::npos ? std::string::npos : close - 1));
    } else {
      size_t equals = content.find('=');
      if (equals != std::string::npos) {
        line.kind = Line::kKey;
        line.name = Trim(content.substr(0, equals));
        line.value = Trim(content.substr(equals + 1));
        // One pair of matching enclosing quotes is dropped.
        const std::string& v = line.value;
        if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') &&
            v.back() == v[0])
          line.value = v.substr(1, v.size() - 2);
      }
    }
    lines.push_back(std::move(line));
    pos = lines.back().next;
  }
  return lines;
}

size_t BomLength(const std::string& text) {
  return text.compare(0, 3, kUtf8Bom) == 0 ? 3 : 0;
}

// Index of the first section of that name; lines.size() when there is none.
size_t FindSection(const std::vector<Line>& lines, const std::string& section) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].kind == Line::kSection && SameName(lines[i].name, section))
      return i;
  return lines.size();
}

// Index of the line that ends the section starting at `header`.
size_t SectionEnd(const std::vector<Line>& lines, size_t header) {
  size_t i = header + 1;
  while (i < lines.size() && lines[i].kind != Line::kSection) ++i;
  return i;
}

std::string Cut(const std::string& s, size_t size) {
  if (size == 0) return std::string();
  return s.size() < size ? s : s.substr(0, size - 1);
}

// Text that would change the structure of the file when written into it.
bool BreaksLine(const std::string& s) {
  return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

}  // namespace

std::string ReadProfileString(const std::string& section,
                              const std::string& key, const std::string& def,
                              size_t size, const std::string& path) {
  std::string text;
  if (path.empty() || !posix::ReadWholeFile(path, &text)) return Cut(def, size);
  std::vector<Line> lines = ParseLines(text, BomLength(text));
  const std::string wanted_section = Trim(section);
  const std::string wanted_key = Trim(key);
  size_t header = FindSection(lines, wanted_section);
  if (header == lines.size()) return Cut(def, size);
  size_t end = SectionEnd(lines, header);
  for (size_t i = header + 1; i < end; ++i)
    if (lines[i].kind == Line::kKey && SameName(lines[i].name, wanted_key))
      return Cut(lines[i].value, size);
  return Cut(def, size);
}

bool WriteProfileValue(const std::string& section, const std::string& key,
                        const std::string& value, const std::string& path) {
  const std::string name = Trim(key);
  const std::string section_name = Trim(section);
  // Refused rather than written: names and values that would read back as
  // other lines, another key or another section.
  if (path.empty() || BreaksLine(section) || BreaksLine(key) ||
      BreaksLine(value) || name.empty() || name[0] == '[' ||
      name.find('=') != std::string::npos ||
      section_name.find(']') != std::string::npos) {
    errno = EINVAL;
    return false;
  }

  std::string text;
  if (!posix::ReadWholeFile(path, &text)) {
    if (errno != ENOENT) return false;
    text.clear();
  }
  std::vector<Line> lines = ParseLines(text, BomLength(text));
  // New lines end like the file's first line does.
  std::string eol = "\n";
  if (!lines.empty() && lines[0].next - lines[0].end == 2) eol = "\r\n";
  const std::string entry = name + "=" + value;

  size_t header = FindSection(lines, section_name);
  if (header == lines.size()) {
    if (text.size() > BomLength(text) && text.back() != '\n') text += eol;
    text += "[" + section_name + "]" + eol + entry + eol;
  } else {
    size_t end = SectionEnd(lines, header);
    size_t last_key = header;
    bool replaced = false;
    for (size_t i = header + 1; i < end && !replaced; ++i) {
      if (lines[i].kind != Line::kKey) continue;
      if (SameName(lines[i].name, name)) {
        text.replace(lines[i].begin, lines[i].end - lines[i].begin, entry);
        replaced = true;
      }
      last_key = i;
    }
    if (!replaced) {
      const Line& after = lines[last_key];
      std::string insert = entry + eol;
      if (after.next == after.end) insert = eol + insert;  // no line end yet
      text.insert(after.next, insert);
    }
  }
  return posix::ReplaceFileContents(path, text, 0644);
}

}  // namespace plat
