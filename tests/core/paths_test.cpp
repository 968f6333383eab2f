#include "paths.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace updater {
namespace {

TEST(FolderOf, EndsInExactlyOneBackslash) {
  EXPECT_EQ(FolderOf("C:\\App\\Update.exe"), "C:\\App\\");
  EXPECT_EQ(FolderOf("C:\\Update.exe"), "C:\\");
  EXPECT_EQ(FolderOf("Update.exe"), "\\");
  // 表 ends in byte 0x5C; the folder still ends at the real separator.
  EXPECT_EQ(FolderOf("C:\\\xB1\x5C\\Update.exe"), "C:\\\xB1\x5C\\");
  EXPECT_EQ(FolderOf("C:\\a\\\xB1\x5C"), "C:\\a\\");
}

TEST(FileNamePart, SkipsTrailBackslash) {
  EXPECT_EQ(FileNamePart("C:\\dir\\Target.exe"), "Target.exe");
  EXPECT_EQ(FileNamePart("C:Target.exe"), "Target.exe");
  EXPECT_EQ(FileNamePart("Target.exe"), "Target.exe");
  // 表 is 0xB1 0x5C: its second byte is a backslash but no separator.
  EXPECT_EQ(FileNamePart("C:\\a\\\xB1\x5C.exe"), "\xB1\x5C.exe");
  EXPECT_EQ(FileNamePart("dir\\"), "");
}

TEST(IsContainedEntry, Table) {
  for (const char* good :
       {"a.exe", "sub\\a.dll", "sub/a.dll", "", "a..b", "..a", "\xB1\x5C.dll", "sub\\.\\a"}) {
    EXPECT_TRUE(IsContainedEntry(good)) << good;
  }
  for (const char* bad : {"..", "..\\a", "a\\..\\..\\b", "a/../b", "\\a", "/a", "\\\\server\\share\\a",
                          "C:\\a", "C:a", "a.exe:stream", "sub\\.."}) {
    EXPECT_FALSE(IsContainedEntry(bad)) << bad;
  }
}

TEST(PathParts, SplitsAtBothSlashesButNotAtATrailByte) {
  EXPECT_EQ(PathParts("a\\b/c"), (std::vector<std::string_view>{"a", "b", "c"}));
  EXPECT_EQ(PathParts("\xB1\x5C\\x"), (std::vector<std::string_view>{"\xB1\x5C", "x"}));
  EXPECT_EQ(PathParts(""), (std::vector<std::string_view>{""}));
  EXPECT_EQ(PathParts("a\\"), (std::vector<std::string_view>{"a", ""}));
}

}  // namespace
}  // namespace updater
