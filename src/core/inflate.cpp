// zlib behind the Inflater: the stream's state, its end and its errors.
#include "inflate.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <string>

namespace updater {

// Keeps zlib's type out of the header; the zeroed stream selects zlib's default allocator.
struct Inflater::State {
  z_stream stream{};
};

Inflater::Inflater(Wrapper wrapper) : state_(std::make_unique<State>()) {
  // zlib reads the wrapper from this number: 15 is a 32 KiB window, the minus sign means bare
  // deflate data, and the added 16 expects a gzip header and trailer.
  const int windowBits = wrapper == Wrapper::Raw ? -15 : 16 + 15;
  if (inflateInit2(&state_->stream, windowBits) != Z_OK)
    throw std::runtime_error("zlib cannot start inflating");
}

Inflater::~Inflater() {
  inflateEnd(&state_->stream);
}

std::size_t Inflater::Inflate(const char*& input, std::size_t& inputSize, char* output,
                              std::size_t outputSize) {
  if (ended_) {
    if (inputSize > 0) throw CorruptDataError("data follows the end of a compressed stream");
    return 0;
  }
  z_stream& stream = state_->stream;
  // zlib counts in 32 bits: larger pieces are taken in turns by the caller's loop.
  constexpr std::size_t kMost = 1u << 30;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input));
  stream.avail_in = static_cast<uInt>(std::min(inputSize, kMost));
  stream.next_out = reinterpret_cast<Bytef*>(output);
  stream.avail_out = static_cast<uInt>(std::min(outputSize, kMost));
  const uInt inputBefore = stream.avail_in;
  const uInt outputBefore = stream.avail_out;
  const int result = inflate(&stream, Z_NO_FLUSH);
  // The caller's pointer and count advance by what zlib consumed, so calling again with the same
  // variables continues where this call stopped.
  const std::size_t used = inputBefore - stream.avail_in;
  input += used;
  inputSize -= used;
  if (result == Z_STREAM_END) {
    // Z_BUF_ERROR only means that no progress was possible without more input or room, so it
    // returns normally. Truncation is therefore not noticed here but in InflatingSink::Finish.
    ended_ = true;
  } else if (result != Z_OK && result != Z_BUF_ERROR) {
    throw CorruptDataError(std::string("damaged compressed data: ") +
                           (stream.msg ? stream.msg : "zlib error"));
  }
  return outputBefore - stream.avail_out;
}

InflatingSink::InflatingSink(ByteSink& target, std::uint64_t size) : target_(target), size_(size) {
  target_.Reserve(static_cast<std::int64_t>(size));
}

void InflatingSink::Write(const char* data, std::size_t size) {
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    const std::size_t made = inflater_.Inflate(data, size, buffer.data(), buffer.size());
    // Since written_ never passes size_, the subtraction cannot wrap. The check comes before the
    // write, so the target gets no byte beyond the listed size.
    if (made > size_ - written_)
      throw CorruptDataError("a compressed copy inflates to more than its listed size");
    written_ += made;
    if (made > 0) target_.Write(buffer.data(), made);
    // A piece that inflates to 150000 bytes takes three turns here: 65536, 65536 and 18928.
    if (made == buffer.size()) continue;  // more output may be waiting
    if (inflater_.Ended() && size > 0) throw CorruptDataError("data follows the end of a compressed copy");
    // Input left over while the stream is still open, as with a piece above the 1 GiB cap, goes
    // round again.
    if (size == 0 || inflater_.Ended()) return;
  }
}

void InflatingSink::Finish() {
  if (!inflater_.Ended()) throw CorruptDataError("a compressed copy ends early");
  if (written_ != size_) throw CorruptDataError("a compressed copy inflates to less than its listed size");
}

}  // namespace updater
