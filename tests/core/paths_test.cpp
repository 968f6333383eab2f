#include "release/paths.h"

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

TEST(EntryRefusal, Table) {
  for (const char* good : {"a.exe",
                           "sub\\a.dll",
                           "sub/a.dll",
                           "",
                           "a..b",
                           "..a",
                           "\xB1\x5C.dll",
                           "sub\\.\\a",
                           "CONSOLE.exe",
                           "com10.dll",
                           "LPT.txt",
                           "xcon",
                           "COM1x",
                           "a.b.c",
                           ".config",
                           "\xB1\x7C.dll",  // a character whose trail byte is '|'
                           "Update\\update.txt.bak",
                           "sub\\update.txt",
                           "Update.exe",
                           "Update\\a.dll",
                           "a.b~c.dll",
                           "sub\\file~x.txt",
                           "v1.0\\a.dll",
                           "a~1b.txt",
                           "a.dll~1",
                           "a~.txt",
                           "\xB1\x7E"
                           "1.txt",  // a character whose trail byte is '~', then a digit
                           "a.dll~patches",
                           "a.old",
                           "sub\\.\\update.txt",
                           "Update\\sub\\release.state"}) {
    EXPECT_EQ(EntryRefusal(good), "") << good;
    EXPECT_TRUE(IsContainedEntry(good)) << good;
  }
  const struct {
    const char* entry;
    const char* refusal;
  } refused[] = {
      {"..", "a file outside the program folder"},
      {"..\\a", "a file outside the program folder"},
      {"a\\..\\..\\b", "a file outside the program folder"},
      {"a/../b", "a file outside the program folder"},
      {"\\a", "a file outside the program folder"},
      {"/a", "a file outside the program folder"},
      {"\\\\server\\share\\a", "a file outside the program folder"},
      {"C:\\a", "a file outside the program folder"},
      {"C:a", "a file outside the program folder"},
      {"a.exe:stream", "a file outside the program folder"},
      {"sub\\..", "a file outside the program folder"},
      {"CON", "a device name"},
      {"nul.txt", "a device name"},
      {"sub\\Aux.dll", "a device name"},
      {"COM1", "a device name"},
      {"lpt9.log", "a device name"},
      {"PRN\\a.txt", "a device name"},
      {"CON .txt", "a device name"},
      {"conout$", "a device name"},
      {"a.exe.", "a name ending in a dot or blank"},
      {"a.exe ", "a name ending in a dot or blank"},
      {"sub.\\a.exe", "a name ending in a dot or blank"},
      {"*.exe", "a name with a character Windows forbids"},
      {"a?.dll", "a name with a character Windows forbids"},
      {"a<b", "a name with a character Windows forbids"},
      {"a>b", "a name with a character Windows forbids"},
      {"a|b", "a name with a character Windows forbids"},
      {"a\"b", "a name with a character Windows forbids"},
      {"a\tb", "a name with a character Windows forbids"},
      {"update.txt", "one of the updater's own files"},
      {"Update\\update.txt", "one of the updater's own files"},
      {"UPDATE/Update.TXT", "one of the updater's own files"},
      {"update.txt.sig", "one of the updater's own files"},
      {"Update\\install.journal", "one of the updater's own files"},
      {"Update\\release.state", "one of the updater's own files"},
      {"release.state", "one of the updater's own files"},
      {"Update\\update.log", "one of the updater's own files"},
      {"update.log.1", "one of the updater's own files"},
      {"Update\\fetched-list.txt.sig", "one of the updater's own files"},
      {"UpdateAdmin\\release.state", "one of the updater's own files"},
      {"updateadmin\\sub\\a.dll", "one of the updater's own files"},
      // "." and empty parts name no folder.
      {".\\update.txt", "one of the updater's own files"},
      {"Update\\.\\release.state", "one of the updater's own files"},
      {"Update\\\\install.journal", "one of the updater's own files"},
      {".\\Update/./update.log", "one of the updater's own files"},
      {"Update\\RELEAS~1.STA", "a short 8.3 alias"},
      {"PROGRA~1\\a.dll", "a short 8.3 alias"},
      {"UPDATE~12", "a short 8.3 alias"},
      {"sub\\a.b~3.dll", "a short 8.3 alias"},
      {"a.dll~patch", "a name ending in one of the updater's own suffixes"},
      {"a.dll~Compressed", "a name ending in one of the updater's own suffixes"},
      {"a.dll.old~", "a name ending in one of the updater's own suffixes"},
      {"sub\\a.dll.NEW~", "a name ending in one of the updater's own suffixes"},
      {"a.dll~.partial", "a name ending in one of the updater's own suffixes"},
      {"a.dll~patch~.partial-validator", "a name ending in one of the updater's own suffixes"},
      {".new~", "a name ending in one of the updater's own suffixes"},
      {"a.dll.old~\\", "a name ending in one of the updater's own suffixes"},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(EntryRefusal(c.entry), c.refusal) << c.entry;
    EXPECT_FALSE(IsContainedEntry(c.entry)) << c.entry;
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
