// The byte layout of a patch, shared by the encoder that writes it and the decoder that applies it.
//
//   offset  size  field (integers little-endian)
//   0       8     magic "UPATCH1\0"
//   8       8     size of the file the patch starts from (the source)
//   16      8     size of the file it makes (the target)
//   24      40    stored length of each of the five streams, 8 bytes each, in the order below
//   64            the five streams one after the other, each one raw deflate stream; nothing after them
//
// Inflated, the streams hold (numbers are LEB128; a signed one is zigzag-coded first):
//   control  records of three numbers ADD, INSERT, SEEK (signed). A record makes ADD bytes, each the source
//            byte at the read position plus the next byte of the difference (mod 256), moving the read
//            position on by ADD; then INSERT bytes taken as they are from extra; then moves the read position
//            by SEEK. Two records in a row that make nothing are refused.
//   same     for each run of the difference: how many zero bytes come before its changed bytes
//   changed  for each run: how many changed bytes it has (at least 1)
//   bytes    the changed bytes of every run, one after the other
//   extra    the bytes that INSERT takes
// The difference is the concatenation of the runs, followed by zero bytes up to the total of ADD. The output
// ends at the target's size, exactly where all five streams end.
//
// A patch between two versions of an executable (bytes/exe_transform.h) wraps one of the above:
//   0       8     magic "UPATCHX\0"
//   8       8     length T of the address table
//   16      T     the address table (LEB128): the new file's image base, the number of shifts, then for each
//                 the step of its old RVA from the one before (above 0 after the first) and the change of its
//                 delta from the one before (signed)
//   16+T          a patch as above, made from the old file seen through the transform with that table
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace updater::patch_format {

inline constexpr char kMagic[8] = {'U', 'P', 'A', 'T', 'C', 'H', '1', '\0'};
inline constexpr char kExeMagic[8] = {'U', 'P', 'A', 'T', 'C', 'H', 'X', '\0'};
inline constexpr std::size_t kExeHeaderSize = 16;
// An address table larger than this is refused: its shifts are bounded anyway (exe_transform::kMaxShifts).
inline constexpr std::uint64_t kMaxAddressTable = 2 * 1024 * 1024;
inline constexpr std::size_t kStreams = 5;
inline constexpr std::size_t kHeaderSize = 24 + 8 * kStreams;
enum Stream : std::size_t { kControl, kSame, kChanged, kBytes, kExtra };
// A LEB128 number of a control record takes at most this many bytes (a 64-bit value).
inline constexpr int kMaxNumberBytes = 10;

inline std::uint64_t ZigZag(std::int64_t value) {
  return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}
inline std::int64_t UnZigZag(std::uint64_t value) {
  return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
}

inline void PutNumber(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out += static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  out += static_cast<char>(value);
}

inline void PutUint64(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The patch file: the header, then the streams, each already deflated, in the order of Stream.
inline std::string Pack(std::uint64_t sourceSize, std::uint64_t targetSize,
                        const std::string (&streams)[kStreams]) {
  std::string out(kMagic, sizeof kMagic);
  PutUint64(out, sourceSize);
  PutUint64(out, targetSize);
  for (const std::string& stream : streams) PutUint64(out, stream.size());
  for (const std::string& stream : streams) out += stream;
  return out;
}

inline std::uint64_t GetUint64(const unsigned char* bytes) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace updater::patch_format
