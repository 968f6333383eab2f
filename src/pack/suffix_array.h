// The suffix array of a file, by induced sorting (SA-IS): linear time, and plain C++ so that the encoder
// builds for Windows as it does natively. A suffix array is unique, so patches do not depend on how it was
// sorted.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace updater {

// The start of every suffix of bytes, in the order of the suffixes (a shorter one before the longer ones it
// begins). Bytes of 2 GiB or more are refused (std::length_error).
std::vector<std::int32_t> SuffixArray(std::string_view bytes);

}  // namespace updater
