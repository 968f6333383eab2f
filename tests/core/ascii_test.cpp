#include "base/ascii.h"

#include <gtest/gtest.h>

#include <string_view>

namespace updater {
namespace {

using namespace std::string_view_literals;

struct TrimCase {
  const char* name;
  std::string_view (*trim)(std::string_view);
  std::string_view text;
  std::string_view expected;
};

// Each trim takes its own blanks at the ends and nothing else: neither the next wider set's bytes nor bytes
// above 0x7F (a signed char must not pass for a control byte), nor blanks inside.
TEST(Ascii, EachTrimTakesOnlyItsOwnBlanks) {
  const TrimCase cases[] = {
      {"SpaceAndTab", TrimSpaceAndTab, " \t\xA0x y\t ", "\xA0x y"},
      {"SpaceAndTabLeavesLineEnds", TrimSpaceAndTab, "\r x\n", "\r x\n"},
      {"SpaceTabAndLineEnds", TrimSpaceTabAndLineEnds, "\r\n\t x y \n", "x y"},
      {"SpaceTabAndLineEndsLeavesVtFf", TrimSpaceTabAndLineEnds, "\vx\f", "\vx\f"},
      {"CWhitespace", TrimCWhitespace, "\v\f\r\n\t x \f\v", "x"},
      {"CWhitespaceLeavesOtherControls", TrimCWhitespace, "\x01x\x1F", "\x01x\x1F"},
      {"SpaceAndControls", TrimSpaceAndControls, "\0\x01\x1F \v x\x7F\x80 \0"sv, "x\x7F\x80"},
      {"AllBlank", TrimSpaceAndControls, " \t\0"sv, ""},
  };
  for (const TrimCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.trim(c.text), c.expected);
  }
}

}  // namespace
}  // namespace updater
