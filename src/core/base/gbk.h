// Byte-level helpers for GBK (code page 936) texts.
#pragma once

#include <cstddef>
#include <string_view>

namespace updater {

// True when the byte starts a double-byte character.
constexpr bool IsGbkLeadByte(unsigned char byte) {
  return byte >= 0x81 && byte <= 0xFE;
}

// The largest length <= limit at which the text can be cut without splitting a double-byte character.
std::size_t GbkSafeCut(std::string_view text, std::size_t limit);

}  // namespace updater
