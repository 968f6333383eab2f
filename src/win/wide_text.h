// The edge between the core's GBK byte strings and the UTF-16 of the W functions. The code page is always
// 936, whatever the system's ANSI code page is.
#pragma once

#include <string>
#include <string_view>

#include "win32.h"

namespace updater::win {

inline constexpr UINT kGbkCodePage = 936;

std::wstring GbkToWide(std::string_view text);
// Characters that GBK cannot hold become '?'.
std::string WideToGbk(std::wstring_view text);
std::string GbkToUtf8(std::string_view text);

// The system's own text for an error code, as GBK, without the trailing line break. WinHTTP's codes (12xxx,
// from proxy discovery) have their texts in winhttp.dll rather than in the system's table.
std::string SystemErrorMessage(DWORD code);

// A window's text as GBK.
std::string WindowTextGbk(HWND window);

// value in hexadecimal, at least minDigits digits. Written by hand: the C library's printf family would bring
// some 40 KiB of formatting code into the release for it.
std::string Hex(unsigned long value, int minDigits = 1, bool upperCase = false);

}  // namespace updater::win
