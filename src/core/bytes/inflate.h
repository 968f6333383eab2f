// Deflate data (RFC 1951) inflated as it is read, for the streams of a patch and the compressed copies of
// release files (one gzip member, RFC 1952). Our own decoder rather than zlib's: it adds a few KiB to the
// release where zlib's inflate adds over 40. Every length and distance is checked before it is used.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/ports.h"
#include "base/scratch_buffer.h"

namespace updater {

// One raw deflate stream stored in [offset, offset + length) of a reader.
class Inflater {
 public:
  Inflater(RandomAccessReader& input, std::uint64_t offset, std::uint64_t length);

  // Up to size bytes of output: fewer only once the stream has ended. Throws CorruptDataError on damaged
  // data and when the stored bytes end before the stream does.
  std::size_t Read(char* data, std::size_t size);
  // True when the stream has ended, all its output has been read and no stored byte is left unused.
  bool AtEnd();

  // A canonical code. fast is indexed by the next 9 bits of input: (length << 9) | symbol for a code of at
  // most 9 bits, 0 for a longer one.
  struct Huffman {
    std::array<std::uint16_t, 512> fast;
    std::array<std::uint16_t, 17> firstCode;
    std::array<std::uint32_t, 17> maxCode;  // the first code of the next length, shifted to 16 bits
    std::array<std::uint16_t, 17> firstSymbol;
    std::array<std::uint16_t, 288> symbols;  // in code order
  };

 private:
  enum class State { kBlockHeader, kStored, kCompressed, kDone };
  struct Input {
    ScratchBuffer<unsigned char> buffer{16 * 1024};
    std::size_t at = 0;
    std::size_t end = 0;
    std::uint64_t offset = 0;
    std::uint64_t stored = 0;  // not yet taken into the buffer
  };
  struct Bits {
    std::uint64_t value = 0;
    int count = 0;
  };

  void Refill();
  std::uint32_t Take(int count);
  int Decode(const Huffman& code);
  void ReadBlockHeader();
  void ReadCodeLengths();
  void Produce();
  void Advance();  // room made, more output decoded

  RandomAccessReader& reader_;
  Input input_;
  Bits bits_;
  State state_ = State::kBlockHeader;
  bool lastBlock_ = false;
  std::uint32_t storedLeft_ = 0;
  Huffman literals_{};
  Huffman distances_{};
  // Output with the last 32 KiB before it kept for back-references.
  ScratchBuffer<unsigned char> window_;
  std::size_t written_ = 0;
  std::size_t read_ = 0;
};

// Writes to target what the gzip member in packed holds, which must be exactly size bytes. Throws
// CorruptDataError when it is not a gzip member, is damaged or truncated, has data after it, or inflates to
// another size (the CRC is not checked: the result's SHA-256 is, by the caller).
void InflateGzip(RandomAccessReader& packed, std::uint64_t size, ByteSink& target);

}  // namespace updater
