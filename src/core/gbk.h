// Byte-level helpers for GBK (code page 936) texts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace updater {

// True when the byte starts a double-byte character.
constexpr bool IsGbkLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

// The largest length <= limit at which the text can be cut without splitting a double-byte character.
std::size_t GbkSafeCut(std::string_view text, std::size_t limit);

// ASCII-only upper-casing: other bytes, both bytes of a double-byte character included, stay as they are.
std::string AsciiUpper(std::string_view text);

// The part after the last '\' or ':' that is not the second byte of a double-byte character.
std::string_view GbkFileNamePart(std::string_view path);

}  // namespace updater
