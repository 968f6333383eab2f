#include "update_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace updater {
namespace {

const std::string kHash(64, 'a');

UpdateList ListOf(const std::string& runData) {
  return ParseUpdateList("[RunData]\r\n" + runData);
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
    TextList list{"old"};
    SplitString(c.text, ",", &list);
    EXPECT_EQ(list, c.pieces) << c.text;
  }
}

TEST(SplitString, LeavesListAloneForEmptyInput) {
  TextList list{"kept"};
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

TEST(UpdateList, ReadsRunDataAndBothListsInOrder) {
  const UpdateList list = ParseUpdateList(
      "[RunData]\r\nTitleStr=  \xE4\xAF\xC0\xC0\xC6\xF7 "
      "\r\nNewVer=2.0\r\nURL=http://h/u/\r\nRunFile=a.exe\r\n"
      "UpdateFileList=a.exe,sub\\b.dll,c.dat\r\nDeleteFileList=a.exe,c.dat\r\n");
  EXPECT_EQ(list.title, "\xE4\xAF\xC0\xC0\xC6\xF7");  // blanks around a value go, as the profile functions do
  EXPECT_EQ(list.newVersion, "2.0");
  EXPECT_EQ(list.baseUrl, "http://h/u/");
  EXPECT_EQ(list.runFile, "a.exe");
  EXPECT_EQ(list.updateFiles, (TextList{"a.exe", "sub\\b.dll", "c.dat"}));
  EXPECT_EQ(list.deleteFiles, (TextList{"a.exe", "c.dat"}));
  EXPECT_EQ(list.UpdateFileCount(), 3);
}

TEST(UpdateList, EmptyMissingAndTrailingEntries) {
  EXPECT_TRUE(ListOf("UpdateFileList=\r\n").updateFiles.empty());
  EXPECT_TRUE(ListOf("UpdateFileList=\r\n").deleteFiles.empty());
  EXPECT_EQ(ListOf("UpdateFileList=a,\r\n").updateFiles, (TextList{"a", ""}));
  EXPECT_EQ(ListOf("UpdateFileList=a,\r\n").UpdateFileCount(), 2);
  const UpdateList none = ParseUpdateList("");
  EXPECT_TRUE(none.updateFiles.empty());
  EXPECT_EQ(none.UpdateFileCount(), 0);
  EXPECT_EQ(none.title, "");
}

TEST(UpdateList, LongListIsCutAt2047Bytes) {
  std::string value;
  while (value.size() < 2100) value += "file" + std::to_string(value.size()) + ".dll,";
  std::string joined;
  for (const auto& entry : ListOf("UpdateFileList=" + value + "\r\n").updateFiles) joined += entry + ",";
  joined.pop_back();
  EXPECT_EQ(joined, value.substr(0, 2047));
}

TEST(UpdateList, ListedFilesOnlyForEntriesWithAWellFormedValue) {
  const UpdateList list = ParseUpdateList(
      "[RunData]\r\nUpdateFileList=a.exe,B.dll,c.dat,d.txt\r\n[Files]\r\n"
      "a.exe=12," +
      kHash + "\r\nb.DLL=7," + kHash + "\r\nc.dat=x," + kHash + "\r\nother.exe=1," + kHash + "\r\n");
  ASSERT_EQ(list.listedFiles.size(), 2u);
  EXPECT_EQ(list.listedFiles.at("a.exe").size, 12u);
  EXPECT_EQ(list.listedFiles.at("B.dll").size, 7u);  // keys compare without ASCII case, as IniRead's
}

TEST(UpdateList, FormattedBytesReadBackToTheSameValueAndBytes) {
  UpdateList list;
  list.title = "\xE4\xAF\xC0\xC0\xC6\xF7";
  list.newVersion = "2.0.1";
  list.baseUrl = "https://h/u/";
  list.runFile = "Host.exe";
  list.updateFiles = {"Host.exe", "sub\\\xD6\xD0.dll", "c.dat"};
  list.deleteFiles = {"c.dat"};
  list.listedFiles = {{"Host.exe", {3, ParseSha256Hex(kHash).value()}},
                      {"sub\\\xD6\xD0.dll", {0, ParseSha256Hex(std::string(64, 'b')).value()}}};
  list.release = ReleaseInfo{"tarsel-browser", 1765890000, 1773666000};
  const std::string bytes = FormatUpdateList(list);
  EXPECT_EQ(
      bytes,
      "[RunData]\r\nTitleStr=\xE4\xAF\xC0\xC0\xC6\xF7\r\nNewVer=2.0.1\r\nURL=https://h/u/"
      "\r\nRunFile=Host.exe\r\n"
      "UpdateFileList=Host.exe,sub\\\xD6\xD0.dll,c.dat\r\nDeleteFileList=c.dat\r\n\r\n"
      "[Release]\r\nProduct=tarsel-browser\r\nSerial=1765890000\r\nExpires=1773666000\r\n\r\n[Files]\r\n"
      "Host.exe=3," +
          kHash + "\r\nsub\\\xD6\xD0.dll=0," + std::string(64, 'b') + "\r\n");
  const UpdateList read = ParseUpdateList(bytes);
  EXPECT_EQ(read.bytes, bytes);
  EXPECT_EQ(FormatUpdateList(read), bytes);
  EXPECT_EQ(read.updateFiles, list.updateFiles);
  EXPECT_EQ(read.deleteFiles, list.deleteFiles);
  EXPECT_EQ(read.listedFiles.size(), 2u);
  EXPECT_EQ(read.release, list.release);
}

// [Release] is read whole or not at all: one value missing or malformed leaves the list without it.
TEST(UpdateList, ReleaseSectionIsAllThreeValuesOrNothing) {
  const std::string good = "Product=tarsel-browser\r\nSerial=7\r\nExpires=1773666000\r\n";
  EXPECT_EQ(ParseUpdateList("[RunData]\r\n[Release]\r\n" + good).release,
            (ReleaseInfo{"tarsel-browser", 7, 1773666000}));
  EXPECT_EQ(ParseUpdateList("[release]\r\nproduct=a\r\nSERIAL=9999999999999999999\r\nExpires=1\r\n").release,
            (ReleaseInfo{"a", 9999999999999999999u, 1}));
  for (const std::string& bad : std::vector<std::string>{
           "", "Serial=7\r\nExpires=1\r\n", "Product=a\r\nExpires=1\r\n", "Product=a\r\nSerial=7\r\n",
           "Product=a b\r\nSerial=7\r\nExpires=1\r\n",
           "Product=" + std::string(65, 'p') + "\r\nSerial=7\r\nExpires=1\r\n",
           "Product=\xE4\xAF\r\nSerial=7\r\nExpires=1\r\n", "Product=a\r\nSerial=-7\r\nExpires=1\r\n",
           "Product=a\r\nSerial=7x\r\nExpires=1\r\n",
           "Product=a\r\nSerial=10000000000000000000\r\nExpires=1\r\n",
           "Product=a\r\nSerial=7\r\nExpires=1e9\r\n",
           "Product=a\r\nSerial=7\r\nExpires=1000000000000000000\r\n"}) {
    EXPECT_FALSE(ParseUpdateList("[RunData]\r\nNewVer=2\r\n[Release]\r\n" + bad).release) << bad;
  }
  EXPECT_FALSE(ParseUpdateList("[RunData]\r\n" + good).release);  // the keys, but in RunData
}

TEST(UpdateList, NeedRunWriteBackAndItsUndoing) {
  struct Case {
    std::string before;
    std::string after;
    bool undoable;  // the bytes before can be had back from the bytes after
  };
  for (const Case& c : std::vector<Case>{
           {"[RunData]\r\nNeedRun=1\r\nURL=x\r\n", "[RunData]\r\nNeedRun=0\r\nURL=x\r\n", false},
           {"[RunData]\r\nURL=x\r\n\r\n[Files]\r\na=1\r\n",
            "[RunData]\r\nURL=x\r\nNeedRun=0\r\n\r\n[Files]\r\na=1\r\n", true},
           {"[RunData]\r\n", "[RunData]\r\nNeedRun=0\r\n", true}}) {
    EXPECT_EQ(WithNeedRunWrittenBack(c.before), c.after) << c.before;
    const auto undone = WithoutNeedRunWriteBack(c.after);
    EXPECT_EQ(undone.has_value(), c.undoable) << c.before;
    if (undone) {
      EXPECT_EQ(*undone, c.before);
    }
  }
  // A list without RunData gets the section.
  EXPECT_EQ(WithNeedRunWrittenBack(""), "[RunData]\r\nNeedRun=0\r\n");
  // A line NeedRun=0 that the write-back did not append is not taken out.
  EXPECT_FALSE(WithoutNeedRunWriteBack("[RunData]\r\nNeedRun=0\r\nURL=x\r\n"));
  EXPECT_FALSE(WithoutNeedRunWriteBack("[Files]\r\nNeedRun=0\r\n[RunData]\r\nURL=x\r\n"));
}

}  // namespace
}  // namespace updater
