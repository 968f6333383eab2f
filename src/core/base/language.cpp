/*
 * Translates between a language's enum value, its text tag and a Windows language identifier, and
 * keeps the current choice in one atomic shared by the whole process.
 */
#include "base/language.h"

#include <atomic>

#include "base/ascii.h"

namespace updater {
namespace {

// Indexed by the enum's numeric value, so the order must match Language's enumerators.
constexpr const char* kTags[kLanguageCount] = {"zh-CN", "zh-TW", "en"};

std::atomic<Language> chosen{Language::SimplifiedChinese};

}  // namespace

const char* LanguageTag(Language language) {
  return kTags[static_cast<std::size_t>(language)];
}

std::optional<Language> LanguageOfTag(std::string_view tag) {
  const std::string_view trimmed = TrimSpaceAndControls(tag);
  for (std::size_t i = 0; i < kLanguageCount; ++i) {
    if (EqualsIgnoringAsciiCase(trimmed, kTags[i])) return static_cast<Language>(i);
  }
  return std::nullopt;
}

Language LanguageOfUiId(std::uint16_t languageId) {
  constexpr std::uint16_t kChinese = 0x04;  // LANG_CHINESE, the low 10 bits
  if ((languageId & 0x3FF) != kChinese) return Language::English;
  // SUBLANG_CHINESE_TRADITIONAL (Taiwan) 1, _HONGKONG 3, _MACAU 5; zh-Hant is 0x7C04.
  const unsigned sub = languageId >> 10;
  // 0x0804 gives sub 2, so Simplified; 0x7C04 gives 0x1F, so Traditional.
  return sub == 1 || sub == 3 || sub == 5 || sub == 0x1F ? Language::TraditionalChinese
                                                         : Language::SimplifiedChinese;
}

Language CurrentLanguage() {
  // Relaxed order makes only this value atomic; it publishes no other data written before
  // SetLanguage.
  return chosen.load(std::memory_order_relaxed);
}

void SetLanguage(Language language) {
  chosen.store(language, std::memory_order_relaxed);
}

}  // namespace updater
