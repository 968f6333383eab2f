// The language the program speaks to its user: chosen once at start-up, before the window shows, and read by
// every text lookup afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace updater {

enum class Language : std::uint8_t { SimplifiedChinese, TraditionalChinese, English };
inline constexpr std::size_t kLanguageCount = 3;

// "zh-CN", "zh-TW", "en": the tag the control file, the build setting and the list's [Titles] use.
const char* LanguageTag(Language language);
// The language of a tag (surrounding blanks ignored, letters in any case); nothing for any other text.
std::optional<Language> LanguageOfTag(std::string_view tag);
// The language for a Windows language identifier (LANGID): Chinese of the mainland and Singapore is
// Simplified, of Taiwan, Hong Kong and Macau Traditional; any other English.
Language LanguageOfUiId(std::uint16_t languageId);

// The chosen language; Simplified Chinese until SetLanguage.
Language CurrentLanguage();
void SetLanguage(Language language);

}  // namespace updater
