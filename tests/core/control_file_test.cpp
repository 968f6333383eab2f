/*
 * Checks how the values of the control file's RunData section are read. ParseControlFile hands
 * them over as strings, and each then has a rule of its own: NewOK is trimmed and compared as
 * text, AutoUpdate is converted to a 32-bit integer, and NeedRun must match byte for byte. A
 * missing key is an empty string, to which each rule gives a definite answer.
 */
#include "release/control_file.h"

#include <gtest/gtest.h>

#include <vector>

namespace updater {
namespace {

// Blanks and control characters at the ends are dropped, then the rest must be empty or exactly
// "0". It is no numeric test: "00" does not count as zero.
TEST(ControlValues, NewOkAsksForFetchOnlyForZeroOrEmpty) {
  struct Case {
    std::string value;
    bool fetch;
  };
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

// Leading spaces, though not tabs, may come before a sign and then a "$", "x" or "0x" for
// hexadecimal. Anything left over, even a trailing space, makes the result 0, so a failure looks
// the same as a real zero. Decimal values must fit the signed range, whereas hexadecimal ones fill
// the 32 bits: $FFFFFFFF gives -1 and $100000000, one digit too long, gives 0.
TEST(ControlValues, AutoUpdateConvertsLikeAStrictIntegerParse) {
  struct Case {
    std::string text;
    std::int32_t value;
  };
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

// Nothing is trimmed here, unlike NewOK.
TEST(ControlValues, NeedRunIsByteExactOne) {
  EXPECT_TRUE(NeedRunIsSet("1"));
  for (const char* other : {"", "01", "1 ", " 1", "yes", "true", "2"})
    EXPECT_FALSE(NeedRunIsSet(other)) << other;
}

TEST(ControlValues, ParsedInTheirOrderFromRunData) {
  // The NewOK under [Other] must not be picked up. Section and key names match in any case, and
  // blanks round the "=" and the quotes round 2.0 are removed.
  const ControlValues values =
      ParseControlFile("[Other]\r\nNewOK=9\r\n[rundata]\r\nneedrun = 1\r\nNewOK=0\r\nCurrentVer=\"2.0\"\r\n");
  EXPECT_EQ(values.NewOK, "0");
  EXPECT_EQ(values.CurrentVer, "2.0");
  EXPECT_EQ(values.AutoUpdate, "");
  EXPECT_EQ(values.NeedRun, "1");
  EXPECT_EQ(ParseControlFile("").NewOK, "");
}

}  // namespace
}  // namespace updater
