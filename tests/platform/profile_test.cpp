/*
 * Checks plat's INI profile reader and writer against files written into a TempDir. The read table
 * pins down parsing: blanks trimmed around names and values, one outer pair of matching quotes
 * removed, names compared without case, the first section and key winning, CRLF and a UTF-8 byte
 * order mark accepted, and results cut to size - 1 characters. The write tables pin down exact
 * file contents after an update and which text is refused. A write must also leave mode, symbolic
 * links, read-only files and missing folders as they were.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform_test_util.h"

namespace {

using plattest::ReadFile;
using plattest::TempDir;
using plattest::WriteFile;

struct ReadCase {
  const char* what;
  std::string file;
  const char* section;
  const char* key;
  const char* def;
  size_t size;
  std::string expected;
};

TEST(ProfileTest, ReadsLikeThePrivateProfileFunctions) {
  // As with a C buffer of size bytes, at most size - 1 characters come back: "abcdef" with size 4
  // gives "abc", size 1 or 0 an empty string, and the default "xyz" with size 3 gives "xy".
  const ReadCase cases[] = {
      {"plain", "[main]\nServerSecureKey=abc\n", "main", "ServerSecureKey", "d", 1024, "abc"},
      {"blanks around name and value", "[main]\n  ListenToAllPorts \t=  1 \t\n", "main", "ListenToAllPorts", "d", 1024, "1"},
      {"double quotes", "[s]\nk= \"  a b  \" \n", "s", "k", "d", 1024, "  a b  "},
      {"single quotes", "[s]\nk='x'\n", "s", "k", "d", 1024, "x"},
      {"quotes that do not match", "[s]\nk=\"x'\n", "s", "k", "d", 1024, "\"x'"},
      {"one quote alone", "[s]\nk=\"\n", "s", "k", "d", 1024, "\""},
      {"empty quotes", "[s]\nk=\"\"\n", "s", "k", "d", 1024, ""},
      {"only the outer pair", "[s]\nk=\"a\"b\"\n", "s", "k", "d", 1024, "a\"b"},
      {"empty value is no default", "[s]\nk=\n", "s", "k", "d", 1024, ""},
      {"equals sign in value", "[s]\nk=a=b\n", "s", "k", "d", 1024, "a=b"},
      {"names ignore case", "[MAIN]\nSERVERSECUREKEY=z\n", "main", "serversecurekey", "d", 1024, "z"},
      {"first key wins", "[s]\nk=1\nK=2\n", "s", "k", "d", 1024, "1"},
      {"first section wins", "[s]\nk=1\n[S]\nk=2\n", "s", "k", "d", 1024, "1"},
      {"key of another section", "[a]\nk=1\n[s]\nx=2\n", "s", "k", "d", 1024, "d"},
      {"key before any section", "k=0\n[s]\nk=1\n", "s", "k", "d", 1024, "1"},
      {"line without equals sign", "[s]\nk\nk=2\n", "s", "k", "d", 1024, "2"},
      {"blanks around section header", "  [ s ]  \nk=1\n", "s", "k", "d", 1024, "1"},
      {"CRLF lines", "[s]\r\nk=v\r\n", "s", "k", "d", 1024, "v"},
      {"no line end at the end", "[s]\nk=v", "s", "k", "d", 1024, "v"},
      {"UTF-8 byte order mark", "\xEF\xBB\xBF[s]\nk=1\n", "s", "k", "d", 1024, "1"},
      {"missing section", "[a]\nk=1\n", "s", "k", "def", 1024, "def"},
      {"missing key", "[s]\nx=1\n", "s", "k", "def", 1024, "def"},
      {"empty file", "", "s", "k", "def", 1024, "def"},
      {"cut to size - 1", "[s]\nk=abcdef\n", "s", "k", "d", 4, "abc"},
      {"size 1", "[s]\nk=abcdef\n", "s", "k", "d", 1, ""},
      {"size 0", "[s]\nk=abcdef\n", "s", "k", "d", 0, ""},
      {"exactly size - 1", "[s]\nk=abc\n", "s", "k", "d", 4, "abc"},
      {"default cut too", "[s]\n", "s", "k", "xyz", 3, "xy"},
  };
  TempDir dir;
  const std::string path = dir / "test.ini";
  // The same file is rewritten for each case, so no case sees another's text.
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteFile(path, c.file));
    EXPECT_EQ(plat::ReadProfileString(c.section, c.key, c.def, c.size, path),
              c.expected);
  }
}

TEST(ProfileTest, MissingFileReadsAsDefault) {
  TempDir dir;
  EXPECT_EQ(plat::ReadProfileString("s", "k", "def", 1024, dir / "none.ini"),
            "def");
  // A folder in place of the file also reads as the default.
  EXPECT_EQ(plat::ReadProfileString("s", "k", "def", 1024, dir.path()), "def");
  EXPECT_EQ(plat::ReadProfileString("s", "k", "", 1024, ""), "");
}

struct WriteCase {
  const char* what;
  const char* before;  // null: no file
  const char* section;
  const char* key;
  const char* value;
  std::string after;
};

TEST(ProfileTest, WritesLikeThePrivateProfileFunctions) {
  // A replaced line becomes key=value with the caller's spelling and no blanks, while the section
  // header keeps its spelling. A new key goes after the section's last key, before any blank line.
  // The file's CRLF or LF style is kept, and every line written ends with a line end.
  const WriteCase cases[] = {
      {"replace in place", "; note\n[main]\na=1\nk=old\nb=2\n", "main", "k", "new",
       "; note\n[main]\na=1\nk=new\nb=2\n"},
      {"replace the first of two", "[s]\nk=1\nk=2\n", "s", "k", "9", "[s]\nk=9\nk=2\n"},
      {"replace whatever blanks were there", "[s]\n  k = 1  \n;x\n", "s", "k", "9",
       "[s]\nk=9\n;x\n"},
      {"names ignore case", "[AGENT_INFO]\nAgent_Name=a\n", "agent_info", "agent_name", "b",
       "[AGENT_INFO]\nagent_name=b\n"},
      {"append after the last key of the section", "[a]\nx=1\n\n[b]\ny=2\n", "a", "z", "3",
       "[a]\nx=1\nz=3\n\n[b]\ny=2\n"},
      {"section without keys", "[a]\n[b]\nk=1\n", "a", "k", "v", "[a]\nk=v\n[b]\nk=1\n"},
      {"new section at the end", "[a]\nx=1\n", "b", "k", "v", "[a]\nx=1\n[b]\nk=v\n"},
      {"append to a last line without line end", "[a]\nx=1", "a", "y", "2",
       "[a]\nx=1\ny=2\n"},
      {"new section after a last line without line end", "[a]\nx=1", "b", "k", "v",
       "[a]\nx=1\n[b]\nk=v\n"},
      {"CRLF file, new key", "[a]\r\nx=1\r\n", "a", "y", "2", "[a]\r\nx=1\r\ny=2\r\n"},
      {"CRLF file, replaced key", "[a]\r\nx=1\r\n", "a", "x", "9", "[a]\r\nx=9\r\n"},
      {"CRLF file, new section", "[a]\r\nx=1\r\n", "b", "k", "v",
       "[a]\r\nx=1\r\n[b]\r\nk=v\r\n"},
      {"empty file", "", "s", "k", "v", "[s]\nk=v\n"},
      {"missing file is created", nullptr, "AGENT_INFO", "agent_name", "x",
       "[AGENT_INFO]\nagent_name=x\n"},
      {"empty value", "[s]\nk=1\n", "s", "k", "", "[s]\nk=\n"},
  };
  TempDir dir;
  const std::string path = dir / "test.ini";
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(path.c_str());
    if (c.before != nullptr) {
      ASSERT_TRUE(WriteFile(path, c.before));
    }
    EXPECT_TRUE(plat::WriteProfileValue(c.section, c.key, c.value, path));
    EXPECT_EQ(ReadFile(path), c.after);
  }
}

TEST(ProfileTest, WrittenValuesReadBack) {
  TempDir dir;
  const std::string path = dir / "languageagent.cnf";
  // The first write creates the file and the section; later keys are appended after it in the
  // order written.
  const char* keys[] = {"agent_name", "agent_sdk_password", "support_name"};
  for (const char* key : keys)
    ASSERT_TRUE(plat::WriteProfileValue("AGENT_INFO", key,
                                         std::string("v-") + key, path));
  for (const char* key : keys)
    EXPECT_EQ(plat::ReadProfileString("AGENT_INFO", key, "", 1024, path),
              std::string("v-") + key);
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(plattest::ListDir(dir.path()),
            std::vector<std::string>{"languageagent.cnf"});
  EXPECT_EQ(ReadFile(path),
            "[AGENT_INFO]\nagent_name=v-agent_name\n"
            "agent_sdk_password=v-agent_sdk_password\n"
            "support_name=v-support_name\n");
}

TEST(ProfileTest, MissingFolderIsNotCreated) {
  TempDir dir;
  // Writing fails rather than create folders, and also fails for a folder path or an empty name.
  EXPECT_FALSE(plat::WriteProfileValue("s", "k", "v", dir / "no/such/x.ini"));
  EXPECT_FALSE(plattest::Exists(dir / "no"));
  EXPECT_FALSE(plat::WriteProfileValue("s", "k", "v", dir.path()));
  EXPECT_FALSE(plat::WriteProfileValue("s", "k", "v", ""));
}

TEST(ProfileTest, RefusesTextThatWouldBreakTheFile) {
  struct Case {
    const char* what;
    std::string section, key, value;
  };
  // Each case would change the file's structure if written: a line end could inject a new section
  // and key, as in the first case, and '=' or '[' in names would read back differently. The file
  // must stay byte for byte the same.
  const Case cases[] = {
      {"line end in value", "s", "k", "a\n[main]\nServerSecureKey=x"},
      {"carriage return in value", "s", "k", "a\rb"},
      {"NUL in value", "s", "k", std::string("a\0b", 3)},
      {"line end in key", "s", "k\nx", "v"},
      {"line end in section", "s\n", "k", "v"},
      {"equals sign in key", "s", "k=x", "v"},
      {"empty key", "s", "  ", "v"},
      {"key that reads as a section", "s", "[k", "v"},
      {"bracket in section", "s]x", "k", "v"},
  };
  TempDir dir;
  const std::string path = dir / "test.ini";
  const std::string before = "[s]\nk=1\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteFile(path, before));
    EXPECT_FALSE(plat::WriteProfileValue(c.section, c.key, c.value, path));
    EXPECT_EQ(ReadFile(path), before);
  }
}

TEST(ProfileTest, ReadOnlyFileIsNotWritten) {
  TempDir dir;
  const std::string path = dir / "ro.ini";
  // The folder is open to all, so only the file's own read-only mode stands in the way of the
  // write.
  ASSERT_TRUE(WriteFile(path, "[s]\nk=1\n", 0444));
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  int result = plattest::RunInChild([&] {
    // 10 marks failure to drop privileges, 1 a write that succeeded.
    if (!plattest::BecomeNobody()) return 10;
    return plat::WriteProfileValue("s", "k", "2", path) ? 1 : 0;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadFile(path), "[s]\nk=1\n");
}

TEST(ProfileTest, WriteKeepsModeAndSymbolicLink) {
  TempDir dir;
  const std::string real = dir / "real.ini";
  const std::string link = dir / "link.ini";
  ASSERT_TRUE(WriteFile(real, "[s]\nk=1\n", 0600));
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);

  // Writing through the link must update the target in place: the link stays a link and the target
  // keeps mode 0600.
  ASSERT_TRUE(plat::WriteProfileValue("s", "k", "2", link));
  struct stat st;
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadFile(real), "[s]\nk=2\n");
}

}  // namespace
