/*
 * Upper-cases by comparing byte ranges in a copy, so no locale matters.
 */
#include "base/ascii.h"

namespace updater {

std::string AsciiUpper(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

}  // namespace updater
