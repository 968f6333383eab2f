// UTF-8 and UTF-16 for update-pack.exe, whose commands take their arguments, paths and console lines in
// UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace updater::pack {

// Nothing for a text that is not well formed (a lone surrogate, a stray byte).
std::optional<std::wstring> Utf8ToWide(std::string_view utf8);
std::optional<std::string> WideToUtf8(std::wstring_view wide);

}  // namespace updater::pack
