/*
 * Checks how the updater's control values and file lists are read from INI text, each rule given
 * as inputs with the results they must produce. The value, split and folder tests call free
 * functions directly. The FileListsTest cases put an update.txt into a FakeSystem, let
 * CreateFileLists set up the lists that UpdaterState points to, then have LoadFileLists fill them
 * and set the count. Texts are handled as bytes, so double-byte characters appear as escapes.
 */
#include "update_files.h"

#include <gtest/gtest.h>

#include "support/fake_system.h"

namespace updater {
namespace {

using testing::FakeSystem;

TEST(ControlValues, NewOkAsksForFetchOnlyForZeroOrEmpty) {
  struct Case {
    std::string value;
    bool fetch;
  };
  // Blanks and control characters at either end are dropped before the comparison: \t\x01 0\x1F
  // comes down to 0 and asks for a fetch. A blank inside stays, so 0 0 is neither zero nor empty,
  // and 00 is compared as text, not as a number.
  for (const Case& c : std::vector<Case>{{"", true},
                                         {"0", true},
                                         {" 0 ", true},
                                         {"\t\x01 0\x1F", true},
                                         {"   ", true},
                                         {"00", false},
                                         {"1", false},
                                         {"0 0", false},
                                         {"O", false}}) {
    EXPECT_EQ(NewOkAsksForFetch(c.value), c.fetch) << '"' << c.value << '"';
  }
}

TEST(ControlValues, AutoUpdateConvertsLikeAStrictIntegerParse) {
  struct Case {
    std::string text;
    std::int32_t value;
  };
  // Malformed text and a real zero both give 0. A decimal has to fit 32 signed bits, so 2147483648
  // fails, while hexadecimal may fill all 32: $FFFFFFFF wraps to -1 and only the ninth digit of
  // $100000000 is too much. Leading spaces are skipped, but a leading tab or a trailing space
  // makes the text malformed.
  for (const Case& c : std::vector<Case>{{"", 0},
                                         {"0", 0},
                                         {"1", 1},
                                         {"  42", 42},
                                         {"+7", 7},
                                         {"-1", -1},
                                         {"$10", 16},
                                         {"x1f", 31},
                                         {"X1F", 31},
                                         {"0x10", 16},
                                         {"0X10", 16},
                                         {"-$10", -16},
                                         {"$FFFFFFFF", -1},
                                         {"$100000000", 0},
                                         {"2147483647", 2147483647},
                                         {"2147483648", 0},
                                         {"-2147483648", INT32_MIN},
                                         {"-2147483649", 0},
                                         {"99999999999999999999", 0},
                                         {"1a", 0},
                                         {"1 ", 0},
                                         {"yes", 0},
                                         {"-", 0},
                                         {"$", 0},
                                         {"0x", 0},
                                         {"$G", 0},
                                         {"\t1", 0}}) {
    EXPECT_EQ(ConvertAutoUpdate(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(ControlValues, NeedRunIsByteExactOne) {
  EXPECT_TRUE(NeedRunIsSet("1"));
  // Unlike NewOkAsksForFetch, nothing is trimmed here: a blank on either side of the 1 means not
  // set.
  for (const char* other : {"", "01", "1 ", " 1", "yes", "true", "2"}) EXPECT_FALSE(NeedRunIsSet(other)) << other;
}

TEST(SplitString, Pieces) {
  struct Case {
    std::string text;
    std::vector<std::string> pieces;
  };
  for (const Case& c : std::vector<Case>{{"a", {"a"}},
                                         {"a,b", {"a", "b"}},
                                         {"a,,b", {"a", "", "b"}},
                                         {"a,", {"a", ""}},
                                         {",a", {"", "a"}},
                                         {",", {"", ""}},
                                         {" a , b ", {" a ", " b "}},
                                         {"sub\\a.dll,\xD6\xD0.txt", {"sub\\a.dll", "\xD6\xD0.txt"}}}) {
    // The old entry must vanish, since a split replaces the list rather than adding to it. With n
    // separators there are n + 1 pieces, so a lone comma yields two empty ones.
    TextList list{"old"};
    SplitString(c.text, ",", &list);
    EXPECT_EQ(list, c.pieces) << c.text;
  }
}

TEST(SplitString, LeavesListAloneForEmptyInput) {
  TextList list{"kept"};
  // With nothing to split or nothing to split by, the list is not even cleared, and a null list is
  // accepted. A caller that wants an empty list for an empty value has to clear it itself.
  SplitString("", ",", &list);
  SplitString("a,b", "", &list);
  SplitString("a,b", ",", nullptr);
  EXPECT_EQ(list, TextList{"kept"});
}

TEST(SplitString, MultiByteSeparator) {
  TextList list;
  SplitString("a::b:c", "::", &list);
  EXPECT_EQ(list, (TextList{"a", "b:c"}));
}

TEST(FolderOf, EndsInExactlyOneBackslash) {
  EXPECT_EQ(FolderOf("C:\\App\\Update.exe"), "C:\\App\\");
  EXPECT_EQ(FolderOf("C:\\Update.exe"), "C:\\");
  EXPECT_EQ(FolderOf("Update.exe"), "\\");
  // 表 ends in byte 0x5C; the folder still ends at the real separator.
  EXPECT_EQ(FolderOf("C:\\\xB1\x5C\\Update.exe"), "C:\\\xB1\x5C\\");
  // The last byte is 0x5C but is the second half of a double-byte character. A plain search for
  // the last backslash would return the whole path instead of C:\a\.
  EXPECT_EQ(FolderOf("C:\\a\\\xB1\x5C"), "C:\\a\\");
}

class FileListsTest : public ::testing::Test {
 protected:
  void List(const std::string& runData) { system.files["C:\\App\\update.txt"] = "[RunData]\r\n" + runData; }
  FakeSystem system;
  UpdaterState state;
};

TEST_F(FileListsTest, LoadsBothListsInOrder) {
  List("UpdateFileList=a.exe,sub\\b.dll,c.dat\r\nDeleteFileList=a.exe,c.dat\r\n");
  CreateFileLists(state);
  LoadFileLists(system, state);
  EXPECT_EQ(*state.UpdateFiles, (TextList{"a.exe", "sub\\b.dll", "c.dat"}));
  EXPECT_EQ(*state.DeleteFiles, (TextList{"a.exe", "c.dat"}));
  EXPECT_EQ(state.UpdateFileCount, 3);
}

TEST_F(FileListsTest, EmptyOrMissingKeysGiveEmptyLists) {
  List("UpdateFileList=\r\n");
  CreateFileLists(state);
  state.UpdateFiles->push_back("stale");
  LoadFileLists(system, state);
  EXPECT_TRUE(state.UpdateFiles->empty());
  EXPECT_TRUE(state.DeleteFiles->empty());
  EXPECT_EQ(state.UpdateFileCount, 0);
}

TEST_F(FileListsTest, TrailingCommaGivesEmptyLastEntry) {
  List("UpdateFileList=a,\r\n");
  CreateFileLists(state);
  LoadFileLists(system, state);
  EXPECT_EQ(*state.UpdateFiles, (TextList{"a", ""}));
  EXPECT_EQ(state.UpdateFileCount, 2);
}

TEST_F(FileListsTest, LongListIsCutAt2047Bytes) {
  // Each name carries its own offset, so a shifted cut shows. The cut falls in the entry at offset
  // 2036, file2036.dll: 2047 - 2036 leaves 11 bytes, file2036.dl, which still counts as an entry.
  std::string value;
  while (value.size() < 2100) value += "file" + std::to_string(value.size()) + ".dll,";
  List("UpdateFileList=" + value + "\r\n");
  CreateFileLists(state);
  LoadFileLists(system, state);
  std::string joined;
  for (const auto& entry : *state.UpdateFiles) joined += entry + ",";
  joined.pop_back();
  EXPECT_EQ(joined, value.substr(0, 2047));
}

TEST_F(FileListsTest, MissingListReadsEmpty) {
  CreateFileLists(state);
  LoadFileLists(system, state);
  EXPECT_TRUE(state.UpdateFiles->empty());
  EXPECT_EQ(state.UpdateFileCount, 0);
}

TEST_F(FileListsTest, ReadUpdateValueReadsBesideTheProgramAndLeavesValueWhenAbsent) {
  system.moduleFileName = "D:\\\xD6\xD0\\Update.exe";
  std::string value = "unchanged";
  // The file is looked for in the folder of moduleFileName. What value holds on entry acts as the
  // default, as it comes back untouched when nothing is found.
  ReadUpdateValue(system, "update.txt", "RunData", "URL", value);
  EXPECT_EQ(value, "unchanged");
  system.files["D:\\\xD6\xD0\\update.txt"] = "[RunData]\r\nURL=http://h/\r\n";
  ReadUpdateValue(system, "update.txt", "RunData", "URL", value);
  EXPECT_EQ(value, "http://h/");
}

TEST(WriteIniValue, CreatesTheFileWhenMissing) {
  FakeSystem system;
  WriteIniValue(system, "C:\\App\\update.txt", "RunData", "NeedRun", "0");
  EXPECT_EQ(system.files["C:\\App\\update.txt"], "[RunData]\r\nNeedRun=0\r\n");
}

}  // namespace
}  // namespace updater
