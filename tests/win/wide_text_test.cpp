#include "wide_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>

namespace updater::win {
namespace {

// The conversions use code page 936 whatever the system's ANSI code page is (Wine here runs with 1252).
TEST(TextTest, GbkAndUtf16ConvertBothWays) {
  struct Case {
    std::string gbk;
    std::wstring wide;
  };
  const Case cases[] = {
      {"", L""},
      {"update.txt", L"update.txt"},
      // 升级程序
      {"\xC9\xFD\xBC\xB6\xB3\xCC\xD0\xF2", L"\u5347\u7EA7\u7A0B\u5E8F"},
      // 配置文件： (a full-width colon)
      {"\xC5\xE4\xD6\xC3\xCE\xC4\xBC\xFE\xA3\xBA", L"\u914D\u7F6E\u6587\u4EF6\uFF1A"},
      // C:\升级\a.txt: the second byte of 级 is not a backslash, and ASCII around it stays
      {"C:\\\xC9\xFD\xBC\xB6\\a.txt", L"C:\\\u5347\u7EA7\\a.txt"},
      // An embedded NUL is carried, not taken as the end.
      {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GbkToWide(c.gbk), c.wide) << c.gbk;
    EXPECT_EQ(WideToGbk(c.wide), c.gbk) << c.gbk;
  }
}

TEST(TextTest, CharactersOutsideGbkBecomeQuestionMarks) {
  EXPECT_EQ(WideToGbk(L"a\u0E01b"), "a?b");  // a Thai letter
}

TEST(TextTest, SystemErrorMessageIsTheSystemsTextWithoutLineBreak) {
  const std::string message = SystemErrorMessage(ERROR_FILE_NOT_FOUND);
  ASSERT_FALSE(message.empty());
  EXPECT_EQ(message.find("System error"), std::string::npos) << message;
  EXPECT_NE(message.back(), '\n');
  EXPECT_NE(message.back(), '\r');
  EXPECT_NE(message.back(), ' ');

  EXPECT_EQ(SystemErrorMessage(0x2000FFFF), "System error 536936447");  // no text for this code
}

TEST(TextTest, SystemErrorMessageFallsThroughWinHttpsTableToTheSystems) {
  // winhttp.dll is searched first (Wine's carries no texts, Windows' the 12xxx ones): a system code must
  // still find the system's text, and a code nobody knows still reads as its number.
  const std::unique_ptr<std::remove_pointer_t<HMODULE>, decltype(&::FreeLibrary)> winhttp(
      ::LoadLibraryW(L"winhttp.dll"), &::FreeLibrary);
  ASSERT_NE(winhttp, nullptr);
  const std::string message = SystemErrorMessage(ERROR_ACCESS_DENIED);
  EXPECT_EQ(message.find("System error"), std::string::npos) << message;
  EXPECT_EQ(SystemErrorMessage(0x2000FFFF), "System error 536936447");
}

TEST(TextTest, HexPadsToTheDigitsAskedForAndNoFurther) {
  EXPECT_EQ(Hex(0), "0");
  EXPECT_EQ(Hex(0x1a2bUL), "1a2b");
  EXPECT_EQ(Hex(0x80090308UL, 8, true), "80090308");
  EXPECT_EQ(Hex(0xBEEFUL, 8, true), "0000BEEF");
  EXPECT_EQ(Hex(0xFFFFFFFFUL), "ffffffff");
}

}  // namespace
}  // namespace updater::win
