// Our deflate decoder against zlib's on arbitrary bytes as one raw deflate stream: whatever zlib inflates
// completely, ours must inflate to the same bytes, and whatever both accept must agree. (Ours may accept a
// little more: it does not insist that a code set be complete.)
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/memory_reader.h"
#include "bytes/inflate.h"

namespace {

constexpr std::size_t kMostOutput = 1 << 20;

// zlib's whole output, when the input is exactly one complete stream that inflates to at most kMostOutput.
bool ZlibInflate(std::string_view input, std::string& output) {
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) std::abort();
  output.resize(kMostOutput + 1);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = reinterpret_cast<Bytef*>(output.data());
  stream.avail_out = static_cast<uInt>(output.size());
  const int result = inflate(&stream, Z_FINISH);
  output.resize(stream.total_out);
  const bool whole = result == Z_STREAM_END && stream.avail_in == 0 && output.size() <= kMostOutput;
  inflateEnd(&stream);
  return whole;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Kept from run to run: filling a fresh megabyte each time would be most of the work.
  static std::string expected;
  static std::string ours;
  const bool zlibTakesIt = ZlibInflate(input, expected);

  ours.resize(kMostOutput + 1);
  bool oursTakesIt = false;
  try {
    updater::MemoryReader reader(input);
    updater::Inflater inflater(reader, 0, input.size());
    ours.resize(inflater.Read(ours.data(), ours.size()));
    oursTakesIt = ours.size() <= kMostOutput && inflater.AtEnd();
  } catch (const updater::CorruptDataError&) {
  }
  if (zlibTakesIt && !oursTakesIt) std::abort();
  if (zlibTakesIt && ours != expected) std::abort();
  return 0;
}
