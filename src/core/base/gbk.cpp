/*
 * Walks GBK text from its start, since trail bytes can look like lead bytes.
 */
#include "base/gbk.h"

namespace updater {

std::size_t GbkSafeCut(std::string_view text, std::size_t limit) {
  std::size_t index = 0;
  while (index < text.size()) {
    // A lead byte ending the text counts as one.
    const std::size_t width =
        IsGbkLeadByte(static_cast<unsigned char>(text[index])) && index + 1 < text.size() ? 2 : 1;
    if (index + width > limit) break;
    index += width;
  }
  return index;
}

}  // namespace updater
