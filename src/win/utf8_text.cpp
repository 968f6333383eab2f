/*
 * Converts strictly between UTF-8 and UTF-16 through the Windows converters. Each direction calls
 * the converter twice, first to measure and to detect malformed input, then to fill a string of
 * exactly that size.
 */
#include "utf8_text.h"

#include <climits>

#include "win32.h"

namespace updater::pack {

std::optional<std::wstring> Utf8ToWide(std::string_view utf8) {
  // The converter treats a length of zero as an error, so empty text is answered before it.
  if (utf8.empty()) return std::wstring();
  if (utf8.size() > INT_MAX) return std::nullopt;
  const int length = static_cast<int>(utf8.size());
  const int wideLength =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
  if (wideLength <= 0) return std::nullopt;
  // The length was passed explicitly, so no terminator is counted and zeros inside the text
  // survive. One three-byte Chinese character gives a single unit.
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, wide.data(), wideLength);
  return wide;
}

std::optional<std::string> WideToUtf8(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  if (wide.size() > INT_MAX) return std::nullopt;
  const int length = static_cast<int>(wide.size());
  const int size =
      ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::nullopt;
  std::string utf8(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), length, utf8.data(), size, nullptr,
                        nullptr);
  return utf8;
}

}  // namespace updater::pack
