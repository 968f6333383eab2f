/*
 * Fixes the format of the update list in both directions: ParseUpdateList turns INI bytes into an
 * UpdateList, and FormatUpdateList writes one out so that parsing and formatting it again gives
 * the same bytes. Malformed or unmatched entries are left out instead of failing the parse, and
 * the tests check what remains. Sections depend on each other: a [Files] value counts only for a
 * name in UpdateFileList, and a [Variants] line only for a file with a [Files] value. The last
 * test covers the NeedRun line, which is written into the raw bytes and can in some cases be taken
 * out again.
 */
#include "release/update_list.h"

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
    // Splitting overwrites whatever the list held, so old is gone; blanks around a piece belong to
    // the piece.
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
  // An empty value means no entries, but a comma separates two, so the text "a," gives a second,
  // empty name and a count of 2.
  EXPECT_EQ(ListOf("UpdateFileList=a,\r\n").updateFiles, (TextList{"a", ""}));
  EXPECT_EQ(ListOf("UpdateFileList=a,\r\n").UpdateFileCount(), 2);
  const UpdateList none = ParseUpdateList("");
  EXPECT_TRUE(none.updateFiles.empty());
  EXPECT_EQ(none.UpdateFileCount(), 0);
  EXPECT_EQ(none.title, "");
}

TEST(UpdateList, LongListIsCutAt2047Bytes) {
  // The value grows to 2101 bytes, of which the first 2047 are read. The final entry is then
  // file2036.dl, cut inside its extension, and joining the entries with commas gives back exactly
  // those 2047 bytes.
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
  // Two of the four listed names remain: c.dat has x for a size and d.txt has no line at all. The
  // value of other.exe is well formed, but UpdateFileList does not name it. B.dll is found under
  // the list's spelling although its line says b.DLL.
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
  // c.dat has no entry in listedFiles, so it must be written without a [Files] line and read back
  // as unlisted; the count of 2 below checks this.
  list.updateFiles = {"Host.exe", "sub\\\xD6\xD0.dll", "c.dat"};
  list.deleteFiles = {"c.dat"};
  list.listedFiles = {{"Host.exe", {3, ParseSha256Hex(kHash).value()}},
                      {"sub\\\xD6\xD0.dll", {0, ParseSha256Hex(std::string(64, 'b')).value()}}};
  list.release = ReleaseInfo{"tarsel-browser", 1765890000, 1773666000};
  const Sha256Digest c = ParseSha256Hex(std::string(64, 'c')).value();
  // An entry holds the optional compressed copy first, then the patches, keyed by the hash of the
  // file they start from. Here that gives one line with gz and size 2 and one with the starting
  // hash and size 1, each value being size and hash as in [Files].
  list.variants["Host.exe"] = {ListedFile{2, c}, {{c, {1, c}}}};
  const std::string bytes = FormatUpdateList(list);
  EXPECT_EQ(
      bytes,
      "[RunData]\r\nTitleStr=\xE4\xAF\xC0\xC0\xC6\xF7\r\nNewVer=2.0.1\r\nURL=https://h/u/"
      "\r\nRunFile=Host.exe\r\n"
      "UpdateFileList=Host.exe,sub\\\xD6\xD0.dll,c.dat\r\nDeleteFileList=c.dat\r\n\r\n"
      "[Release]\r\nProduct=tarsel-browser\r\nSerial=1765890000\r\nExpires=1773666000\r\n\r\n[Files]\r\n"
      "Host.exe=3," +
          kHash + "\r\nsub\\\xD6\xD0.dll=0," + std::string(64, 'b') + "\r\n\r\n[Variants]\r\nHost.exe|gz=2," +
          std::string(64, 'c') + "\r\nHost.exe|" + std::string(64, 'c') + "=1," + std::string(64, 'c') +
          "\r\n");
  const UpdateList read = ParseUpdateList(bytes);
  EXPECT_EQ(read.bytes, bytes);
  EXPECT_EQ(FormatUpdateList(read), bytes);
  EXPECT_EQ(read.updateFiles, list.updateFiles);
  EXPECT_EQ(read.deleteFiles, list.deleteFiles);
  EXPECT_EQ(read.listedFiles.size(), 2u);
  EXPECT_EQ(read.release, list.release);
  EXPECT_EQ(read.variants, list.variants);
}

// [Titles] gives the title per language; a blank or absent one, or a tag that names no language, leaves
// TitleStr.
TEST(UpdateList, TitlesPerLanguageFallBackToTitleStr) {
  const UpdateList list = ParseUpdateList(
      "[RunData]\r\nTitleStr=\xE4\xAF\xC0\xC0\xC6\xF7\r\n[Titles]\r\nen=Tarsel Browser\r\nzh-TW= "
      "\r\nfr=Navigateur\r\n");
  EXPECT_EQ(list.TitleFor(Language::English), "Tarsel Browser");
  EXPECT_EQ(list.TitleFor(Language::TraditionalChinese), "\xE4\xAF\xC0\xC0\xC6\xF7");
  EXPECT_EQ(list.TitleFor(Language::SimplifiedChinese), "\xE4\xAF\xC0\xC0\xC6\xF7");
  EXPECT_EQ(list.titles.size(), 2u);

  UpdateList written;
  written.title = "T";
  written.titles = {{Language::English, "Tarsel"}, {Language::TraditionalChinese, "\xE4\xAF"}};
  const std::string bytes = FormatUpdateList(written);
  // The search text begins with a blank line, so [Titles] must be set off from the section before
  // it. zh-TW is written ahead of en although the initializer names English first.
  EXPECT_NE(bytes.find("\r\n\r\n[Titles]\r\nzh-TW=\xE4\xAF\r\nen=Tarsel\r\n"), std::string::npos) << bytes;
  EXPECT_EQ(ParseUpdateList(bytes).titles, written.titles);
}

// Only well-formed variants of files that [Files] lists are taken; anything else is ignored, never an error.
TEST(UpdateList, VariantsAreTakenOnlyWhereTheyCanBeChecked) {
  const std::string a(64, 'a'), b(64, 'b'), c(64, 'c');
  const Sha256Digest hashA = ParseSha256Hex(a).value(), hashB = ParseSha256Hex(b).value(),
                     hashC = ParseSha256Hex(c).value();
  // x.exe has hash a and sub\y.dll has hash b, while z.dat is listed without a [Files] value. The
  // expected results hang on this: a patch starting from b is taken for x.exe but not for
  // sub\y.dll, which already is b. [Variants] comes last so that each case can append its lines.
  const std::string head = "[RunData]\r\nUpdateFileList=x.exe,sub\\y.dll,z.dat\r\n[Files]\r\nx.exe=9," + a +
                           "\r\nsub\\y.dll=4," + b + "\r\n[Variants]\r\n";
  struct Case {
    std::string lines;
    std::map<std::string, FileVariants> expected;
  };
  const Case cases[] = {
      {"x.exe|gz=5," + c + "\r\n", {{"x.exe", {ListedFile{5, hashC}, {}}}}},
      // Keys without regard to case, as IniRead's; a patch's starting hash in either case.
      {"X.EXE|GZ=5," + c + "\r\nx.exe|" + std::string(64, 'B') + "=3," + c + "\r\n",
       {{"x.exe", {ListedFile{5, hashC}, {{hashB, {3, hashC}}}}}}},
      {"sub\\y.dll|" + a + "=1," + c + "\r\n", {{"sub\\y.dll", {std::nullopt, {{hashA, {1, hashC}}}}}}},
      // z.dat has no [Files] value; w.exe is not in the list; x.exe|b... is a patch from the result itself.
      {"z.dat|gz=1," + c + "\r\nw.exe|gz=1," + c + "\r\nsub\\y.dll|" + b + "=1," + c + "\r\n", {}},
      // Malformed: kind, value, short hash, text after the name.
      {"x.exe|zip=5," + c + "\r\nx.exe|gz=5x," + c + "\r\nx.exe|" + a.substr(1) + "=1," + c +
           "\r\nx.exe.bak|gz=1," + c + "\r\nx.exe=1," + c + "\r\nx.exe|gz=1," + c.substr(2) + "\r\n",
       {}},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(ParseUpdateList(head + test.lines).variants, test.expected) << test.lines;
  }
  // A file with more patches than anyone keeps: the first kMaxPatchesPerFile by starting hash.
  std::string many;
  // Zero padding keeps the starting hash at 64 digits, 62 times d and then 00 to 39. In sorted
  // order the kept ones run from 00 to 31, which makes 32 patches; the other eight are dropped and
  // the file keeps the rest.
  for (int i = 0; i < 40; ++i)
    many += "x.exe|" + std::string(62, 'd') + (i < 10 ? "0" : "") + std::to_string(i) + "=1," + c + "\r\n";
  const auto read = ParseUpdateList(head + many).variants;
  ASSERT_EQ(read.at("x.exe").patches.size(), kMaxPatchesPerFile);
  EXPECT_EQ(HexOf(read.at("x.exe").patches.back().source), std::string(62, 'd') + "31");
}

TEST(UpdateList, VariantEntriesSitBesideTheFile) {
  const Sha256Digest source = ParseSha256Hex("0123456789abcdef" + std::string(48, 'e')).value();
  EXPECT_EQ(CompressedEntry("sub\\y.dll"), "sub\\y.dll.gz");
  // Of the starting hash only the first 16 digits go into the name; the 48 after them do not show.
  EXPECT_EQ(PatchEntry("sub\\y.dll", source), "sub\\y.dll.0123456789abcdef.patch");
}

// [Release] is read whole or not at all: one value missing or malformed leaves the list without it.
TEST(UpdateList, ReleaseSectionIsAllThreeValuesOrNothing) {
  const std::string good = "Product=tarsel-browser\r\nSerial=7\r\nExpires=1773666000\r\n";
  EXPECT_EQ(ParseUpdateList("[RunData]\r\n[Release]\r\n" + good).release,
            (ReleaseInfo{"tarsel-browser", 7, 1773666000}));
  // A serial of 19 digits is accepted, and 9999999999999999999 is above the largest signed 64-bit
  // number, so it has to be held unsigned. Section and key names match in any case.
  EXPECT_EQ(ParseUpdateList("[release]\r\nproduct=a\r\nSERIAL=9999999999999999999\r\nExpires=1\r\n").release,
            (ReleaseInfo{"a", 9999999999999999999u, 1}));
  // The number limits are tighter than 64 bits: 10000000000000000000 would fit an unsigned value
  // and 1000000000000000000 a signed one, yet the first is refused as Serial and the second as
  // Expires. A product name may not hold a blank, bytes outside ASCII or as many as 65 characters.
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
  // Overwriting NeedRun=1 loses the old value, so that change cannot be undone. When the key is
  // absent, the line is appended at the end of [RunData], ahead of the blank line before [Files],
  // and standing last in that section is what lets WithoutNeedRunWriteBack recognise it.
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
  // NeedRun=0 is the last line of its section here too, but that section is [Files], so it stays.
  EXPECT_FALSE(WithoutNeedRunWriteBack("[Files]\r\nNeedRun=0\r\n[RunData]\r\nURL=x\r\n"));
}

}  // namespace
}  // namespace updater
