#include "base/gbk.h"

#include <gtest/gtest.h>

#include "base/ascii.h"

namespace updater {
namespace {

TEST(Gbk, SafeCutNeverSplitsACharacter) {
  const std::string text = "ab\xD6\xD0\xCE\xC4";  // ab中文
  EXPECT_EQ(GbkSafeCut(text, 0), 0u);
  EXPECT_EQ(GbkSafeCut(text, 2), 2u);
  EXPECT_EQ(GbkSafeCut(text, 3), 2u);
  EXPECT_EQ(GbkSafeCut(text, 4), 4u);
  EXPECT_EQ(GbkSafeCut(text, 5), 4u);
  EXPECT_EQ(GbkSafeCut(text, 99), 6u);
  EXPECT_EQ(GbkSafeCut("a\xD6", 5), 2u);  // a lone lead byte at the end counts as one byte
}

TEST(Gbk, UpperCasesAsciiOnly) {
  EXPECT_EQ(AsciiUpper("target.exe"), "TARGET.EXE");
  EXPECT_EQ(AsciiUpper("\xB2\xe2.exe"), "\xB2\xe2.EXE");  // trail byte 0xE2 stays
  EXPECT_EQ(AsciiUpper("a\xE4z"), "A\xE4Z");
}

}  // namespace
}  // namespace updater
