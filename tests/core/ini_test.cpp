/*
 * Runs tables of small INI texts through IniRead and IniWrite and compares the whole result. Both
 * functions work on file contents held in strings, so no disk is touched: a read yields the value,
 * a write yields the new file text. The read table passes its own section and key in each row,
 * while the write table uses one fixed section, key and value and varies only the text. A last
 * test feeds the output of a write back into reads, tying the two halves together.
 */
#include "base/ini.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

struct ReadCase {
  // Becomes the test's name through the lambda at the end of the table, so it must be unique there
  // and made only of letters, digits and underscores.
  const char* name;
  // A std::string rather than a C string because one row holds a zero byte inside the file.
  std::string file;
  const char* section;
  const char* key;
  std::string expected;
};

class IniReadTest : public ::testing::TestWithParam<ReadCase> {};

// A missing section, a missing key, a key without an equals sign and an empty value all expect "",
// so a caller cannot tell these apart from the result.
TEST_P(IniReadTest, ReadsLikeTheProfileFunctions) {
  const ReadCase& c = GetParam();
  EXPECT_EQ(IniRead(c.file, c.section, c.key), c.expected);
}

// Longer than the 2047 bytes a value may have, so the cut shows: 3000 bytes go in and the first
// 2047 are expected back.
const std::string kLong(3000, 'a');

// Blanks are trimmed before quotes come off, and only one pair is taken: "  quoted  " keeps its
// inner blanks, and ""x"" becomes "x" with quotes. In the zero byte row the length 20 is given by
// hand, 11 for the header line, 4 for Key= and 5 for ab, zero, cd, since a plain literal would
// stop at the zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniReadTest,
    ::testing::Values(
        ReadCase{"Plain", "[RunData]\r\nNewOK=0\r\n", "RunData", "NewOK", "0"},
        ReadCase{"SectionAndKeyIgnoreCase", "[rundata]\r\nnewok=1\r\n", "RunData", "NewOK", "1"},
        ReadCase{"LfOnlyLines", "[RunData]\nA=1\nB=2\n", "RunData", "B", "2"},
        ReadCase{"BlanksTrimmed", "  [ RunData ]  \r\n  Key  =  \t value here \t \r\n", "RunData", "Key",
                 "value here"},
        ReadCase{"DoubleQuotesRemoved", "[RunData]\r\nKey=\"  quoted  \"\r\n", "RunData", "Key",
                 "  quoted  "},
        ReadCase{"SingleQuotesRemoved", "[RunData]\r\nKey='x'\r\n", "RunData", "Key", "x"},
        ReadCase{"OnlyOnePairRemoved", "[RunData]\r\nKey=\"\"x\"\"\r\n", "RunData", "Key", "\"x\""},
        ReadCase{"UnmatchedQuoteKept", "[RunData]\r\nKey=\"x\r\n", "RunData", "Key", "\"x"},
        ReadCase{"LoneQuoteKept", "[RunData]\r\nKey=\"\r\n", "RunData", "Key", "\""},
        ReadCase{"EmptyValue", "[RunData]\r\nKey=\r\n", "RunData", "Key", ""},
        ReadCase{"KeyWithoutEquals", "[RunData]\r\nKey\r\n", "RunData", "Key", ""},
        ReadCase{"MissingKey", "[RunData]\r\nOther=1\r\n", "RunData", "Key", ""},
        ReadCase{"MissingSection", "[Other]\r\nKey=1\r\n", "RunData", "Key", ""},
        ReadCase{"EmptyFile", "", "RunData", "Key", ""},
        ReadCase{"KeyOfAnotherSectionIgnored", "[A]\r\nKey=a\r\n[RunData]\r\nX=1\r\n[B]\r\nKey=b\r\n",
                 "RunData", "Key", ""},
        ReadCase{"FirstOfDuplicateKeys", "[RunData]\r\nKey=1\r\nKey=2\r\n", "RunData", "Key", "1"},
        ReadCase{"FirstOfDuplicateSections", "[RunData]\r\nKey=1\r\n[RunData]\r\nKey=2\r\n", "RunData", "Key",
                 "1"},
        ReadCase{"EqualsInValueKept", "[RunData]\r\nURL=http://h/a?b=c\r\n", "RunData", "URL",
                 "http://h/a?b=c"},
        ReadCase{"GbkBytesUntouched", "[RunData]\r\nTitleStr=\xD4\xDA\xCF\xDF\r\n", "RunData", "TitleStr",
                 "\xD4\xDA\xCF\xDF"},
        ReadCase{"NonAsciiKeyComparedByBytes", "[RunData]\r\n\xC3\xFB=1\r\n", "RunData", "\xC3\xFB", "1"},
        ReadCase{"LastLineWithoutLineEnd", "[RunData]\r\nKey=end", "RunData", "Key", "end"},
        ReadCase{"CutAt2047Bytes", "[RunData]\r\nKey=" + kLong + "\r\n", "RunData", "Key",
                 kLong.substr(0, 2047)},
        ReadCase{"ZeroByteEndsValue", std::string("[RunData]\r\nKey=ab\0cd\r\n", 20), "RunData", "Key",
                 "ab"}),
    [](const ::testing::TestParamInfo<ReadCase>& param) { return std::string(param.param.name); });

struct WriteCase {
  const char* name;
  // The entire file before and after, so an unwanted change to any other line or line end fails
  // the row too.
  std::string before;
  std::string after;
};

class IniWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(IniWriteTest, ChangesOnlyTheOneValue) {
  const WriteCase& c = GetParam();
  EXPECT_EQ(IniWrite(c.before, "RunData", "NeedRun", "0"), c.after);
}

// A replaced line is rewritten whole, losing its blanks and old spelling but keeping its own line
// end, as the LF row shows. A new key goes before the blank lines that close its section. A lone
// CR does not count as a line end, so CR LF is added after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniWriteTest,
    ::testing::Values(
        WriteCase{"ReplacesInPlace", "[RunData]\r\nA=1\r\nNeedRun=1\r\nB=2\r\n",
                  "[RunData]\r\nA=1\r\nNeedRun=0\r\nB=2\r\n"},
        WriteCase{"ReplacesKeyOfAnyCase", "[rundata]\r\n  needrun = 1  \r\n", "[rundata]\r\nNeedRun=0\r\n"},
        WriteCase{"AppendsToEndOfSection", "[RunData]\r\nA=1\r\n\r\n[Other]\r\nNeedRun=5\r\n",
                  "[RunData]\r\nA=1\r\nNeedRun=0\r\n\r\n[Other]\r\nNeedRun=5\r\n"},
        WriteCase{"AppendsToLastSectionWithoutLineEnd", "[RunData]\r\nA=1",
                  "[RunData]\r\nA=1\r\nNeedRun=0\r\n"},
        WriteCase{"AppendsAfterALastLineEndingInALoneCr", "[RunData]\r\nA=1\r",
                  "[RunData]\r\nA=1\r\r\nNeedRun=0\r\n"},
        WriteCase{"AddsMissingSection", "[Other]\r\nA=1\r\n", "[Other]\r\nA=1\r\n[RunData]\r\nNeedRun=0\r\n"},
        WriteCase{"AddsSectionAfterUnterminatedLine", "[Other]\r\nA=1",
                  "[Other]\r\nA=1\r\n[RunData]\r\nNeedRun=0\r\n"},
        WriteCase{"CreatesFile", "", "[RunData]\r\nNeedRun=0\r\n"},
        WriteCase{"KeepsOtherLinesByteForByte", "; note\n[RunData]\n  TitleStr = \"\xD4\xDA\" \nNeedRun=1\n",
                  "; note\n[RunData]\n  TitleStr = \"\xD4\xDA\" \nNeedRun=0\n"},
        WriteCase{"EmptySectionHeaderOnly", "[RunData]\r\n", "[RunData]\r\nNeedRun=0\r\n"}),
    [](const ::testing::TestParamInfo<WriteCase>& param) { return std::string(param.param.name); });

TEST(IniWrite, ValueReadsBackAfterWrite) {
  const std::string file = IniWrite("[RunData]\r\nTitleStr=x\r\n", "RunData", "NeedRun", "0");
  EXPECT_EQ(IniRead(file, "RunData", "NeedRun"), "0");
  EXPECT_EQ(IniRead(file, "RunData", "TitleStr"), "x");
}

}  // namespace
}  // namespace updater
