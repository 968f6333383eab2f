#include "tray_tip.h"

#include <gtest/gtest.h>

#include <string>

namespace updater {
namespace {

// "  正在升级过程中..."
const std::string kSuffix = "  \xD5\xFD\xD4\xDA\xC9\xFD\xBC\xB6\xB9\xFD\xB3\xCC\xD6\xD0...";
// 中 and 文: two bytes each.
const std::string kZhong = "\xD6\xD0";

std::string Repeat(const std::string& piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

// The tip as the shell reads it: up to the first zero.
std::string TipOf(const TrayIconRecord& record) {
  return std::string(record.tip.data());
}

TEST(TrayTip, IsTheTitleAsReadFollowedByTheSuffix) {
  EXPECT_EQ(kSuffix.size(), 19u);
  EXPECT_EQ(TrayTip(""), kSuffix);  // the two leading blanks stay
  EXPECT_EQ(TrayTip(" Tarsel \t"), " Tarsel \t" + kSuffix);
  // A run's progress goes first, where no cut of a long title reaches it.
  EXPECT_EQ(TrayTip("Tarsel", 42), "42% Tarsel" + kSuffix);
  EXPECT_EQ(TipOf(FillTrayIconRecord(TrayTip(std::string(80, 'x'), 100))).substr(0, 6), "100% x");
}

TEST(TrayTip, RecordHoldsAtMost63BytesAndNeverHalfACharacter) {
  struct Case {
    const char* what;
    std::string title;
    std::string expected;
  };
  const std::string suffixWithoutLastDot = kSuffix.substr(0, 18);
  const Case cases[] = {
      {"empty title", "", kSuffix},
      {"44 bytes fit whole", std::string(44, 'T'), std::string(44, 'T') + kSuffix},
      {"22 Chinese characters fit whole", Repeat(kZhong, 22), Repeat(kZhong, 22) + kSuffix},
      {"45 bytes lose the last full stop", std::string(45, 'T'), std::string(45, 'T') + suffixWithoutLastDot},
      // 31 characters end at byte 62; the 32nd would end at 64, so the cut is at 62, not 63.
      {"a character across the limit goes whole", Repeat(kZhong, 40), Repeat(kZhong, 31)},
      {"a character that ends at the limit stays", "T" + Repeat(kZhong, 40), "T" + Repeat(kZhong, 31)},
      // After 48 bytes of title and the two blanks, the suffix's 7th character would take bytes 62 and 63.
      {"the suffix's own characters are not split", std::string(48, 'T'),
       std::string(48, 'T') + kSuffix.substr(0, 2 + 6 * 2)},
      {"a zero ends the tip", std::string("ab\0cd", 5), "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string tip = TrayTip(c.title);
    const TrayIconRecord record = FillTrayIconRecord(tip);
    EXPECT_EQ(TipOf(record), c.expected);
    EXPECT_LE(TipOf(record).size(), 63u);
    for (std::size_t i = TipOf(record).size(); i < record.tip.size(); ++i)
      EXPECT_EQ(record.tip[i], '\0') << i;
  }
}

TEST(TrayTip, RecordCarriesTheFixedFieldsAndOnlyAddOrDeleteIsRequested) {
  const TrayIconRecord record = FillTrayIconRecord("x");
  EXPECT_EQ(record.id, 1u);
  EXPECT_EQ(record.flags, 7u);
  EXPECT_EQ(record.callbackMessage, 0x401u);
  EXPECT_EQ(TrayRequest(true), 0u);
  EXPECT_EQ(TrayRequest(false), 2u);
}

TEST(TrayTip, OnlyTheLeftAndRightPressesAct) {
  struct Case {
    std::int64_t mouseMessage;
    TrayAction action;
  };
  const Case cases[] = {
      {0x201, TrayAction::ToggleWindow},  // left press
      {0x204, TrayAction::PopupMenu},     // right press
      {0x200, TrayAction::None},          // move
      {0x202, TrayAction::None},          // left release
      {0x203, TrayAction::None},          // left double click
      {0x205, TrayAction::None},          // right release
      {0x206, TrayAction::None},          // right double click
      {0x207, TrayAction::None},          // middle press
      {0x208, TrayAction::None},
      {0x209, TrayAction::None},
      {0, TrayAction::None},
      {0x10201, TrayAction::None},  // not the left press, whatever its low bits
      {-1, TrayAction::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrayNotifyAction(c.mouseMessage), c.action) << std::hex << c.mouseMessage;
  }
}

}  // namespace
}  // namespace updater
