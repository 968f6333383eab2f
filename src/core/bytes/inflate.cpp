// The deflate decoder: canonical Huffman codes looked up 9 bits at a time (longer codes by their first code
// of each length), output kept in one buffer whose last 32 KiB slide to its front when it is full.
#include "bytes/inflate.h"

#include <algorithm>
#include <cstring>

namespace updater {
namespace {

// The furthest distance deflate can name: the last entry of kDistanceBase, 24577, plus 13 extra
// bits of at most 8191 makes 32768. With less kept, a valid match could point at bytes already
// gone.
constexpr std::size_t kHistory = 32 * 1024;
// Decoding stops here (a match may run 258 bytes past). 16 KiB past the history: the history moves more
// often, but a patch's five streams touch less fresh memory, which costs more than the move.
constexpr std::size_t kFill = kHistory + 16 * 1024;
constexpr std::size_t kLongestMatch = 258;
constexpr int kFastBits = 9;

// Indexed by symbol minus 257; the value of the extra bits is added to the base. Symbol 266 is
// index 9, base 13 with one extra bit, so length 13 or 14.
constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                             33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                             1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                               11, 4,  12, 3, 13, 2, 14, 1, 15};

// Huffman codes arrive with their first bit lowest, while canonical codes compare as numbers with
// the first bit highest; this turns one into the other by swapping ever larger groups. Only the
// low 16 bits count: 6 (binary 110) becomes 0x6000.
std::uint32_t Reverse16(std::uint32_t value) {
  value = ((value >> 1) & 0x5555) | ((value & 0x5555) << 1);
  value = ((value >> 2) & 0x3333) | ((value & 0x3333) << 2);
  value = ((value >> 4) & 0x0F0F) | ((value & 0x0F0F) << 4);
  return ((value >> 8) & 0x00FF) | ((value & 0x00FF) << 8);
}

// Assigns canonical codes from the lengths alone: shorter codes come first, and within a length
// they follow symbol order. Lengths {2, 1, 3, 3} give symbol 1 the code 0, symbol 0 the code 10,
// and symbols 2 and 3 the codes 110 and 111. A set that leaves codes unassigned is accepted here;
// Decode throws if one of them turns up.
void Build(Inflater::Huffman& code, const std::uint8_t* lengths, std::size_t count) {
  std::array<std::uint16_t, 16> sizes{};
  for (std::size_t i = 0; i < count; ++i) ++sizes[lengths[i]];
  sizes[0] = 0;
  code.fast.fill(0);
  std::array<std::uint32_t, 16> next{};
  std::uint32_t first = 0;
  std::uint16_t symbol = 0;
  for (int length = 1; length < 16; ++length) {
    next[static_cast<std::size_t>(length)] = first;
    code.firstCode[static_cast<std::size_t>(length)] = static_cast<std::uint16_t>(first);
    code.firstSymbol[static_cast<std::size_t>(length)] = symbol;
    first += sizes[static_cast<std::size_t>(length)];
    if (first > (1u << length))
      throw CorruptDataError("damaged compressed data: too many codes of one length");
    // One past the last code of this length, moved up to 16 bits so that Decode can compare it
    // with its key: for two bits in the example, 3 << 14.
    code.maxCode[static_cast<std::size_t>(length)] = first << (16 - length);
    first <<= 1;
    symbol = static_cast<std::uint16_t>(symbol + sizes[static_cast<std::size_t>(length)]);
  }
  for (std::size_t i = 0; i < count; ++i) {
    const int length = lengths[i];
    if (length == 0) continue;
    const auto at = static_cast<std::size_t>(length);
    code.symbols[next[at] - code.firstCode[at] + code.firstSymbol[at]] = static_cast<std::uint16_t>(i);
    if (length <= kFastBits) {
      // The code's bits sit lowest in the index and the bits above them may be anything, so each
      // combination gets the entry: 110 reads as 3 from the low end and fills 3, 11, 19 and so on.
      // The entry packs the length above the 9-bit symbol; as the length is at least 1, zero is
      // left to mean no short code.
      for (std::uint32_t j = Reverse16(next[at]) >> (16 - length); j < code.fast.size(); j += 1u << length) {
        code.fast[j] = static_cast<std::uint16_t>((length << kFastBits) | static_cast<int>(i));
      }
    }
    ++next[at];
  }
}

}  // namespace

Inflater::Inflater(RandomAccessReader& input, std::uint64_t offset, std::uint64_t length)
    : reader_(input), window_(kFill + kLongestMatch) {
  input_.offset = offset;
  input_.stored = length;
}

// Adds whole bytes above the bits still waiting. At the end of the input it returns without an
// error, because Decode looks ahead further than the last code may need; the callers compare the
// count themselves.
void Inflater::Refill() {
  if (input_.end - input_.at >= 8) {
    // Eight bytes at once, counting only the whole ones that fit. The bits above the count are the next
    // bytes' own, so taking those bytes again later sets the same bits.
    std::uint64_t word = 0;
    for (std::size_t i = 8; i-- > 0;) word = (word << 8) | input_.buffer[input_.at + i];
    bits_.value |= word << bits_.count;
    const int bytes = (63 - bits_.count) / 8;
    input_.at += static_cast<std::size_t>(bytes);
    bits_.count += 8 * bytes;
    return;
  }
  while (bits_.count <= 56) {
    if (input_.at == input_.end) {
      if (input_.stored == 0) return;
      const auto take =
          static_cast<std::size_t>(std::min<std::uint64_t>(input_.stored, input_.buffer.size()));
      reader_.ReadAt(input_.offset, reinterpret_cast<char*>(input_.buffer.data()), take);
      input_.offset += take;
      input_.stored -= take;
      input_.at = 0;
      input_.end = take;
    }
    bits_.value |= static_cast<std::uint64_t>(input_.buffer[input_.at++]) << bits_.count;
    bits_.count += 8;
  }
}

// Gives the next count bits, the first of them lowest. A count of 0 takes nothing and gives 0,
// which the symbols without extra bits rely on.
std::uint32_t Inflater::Take(int count) {
  if (bits_.count < count) {
    Refill();
    if (bits_.count < count) throw CorruptDataError("compressed data ends early");
  }
  const auto value = static_cast<std::uint32_t>(bits_.value & ((1u << count) - 1));
  bits_.value >>= count;
  bits_.count -= count;
  return value;
}

int Inflater::Decode(const Huffman& code) {
  if (bits_.count < 16) Refill();
  int length = 0;
  int symbol = 0;
  const std::uint16_t fast = code.fast[bits_.value & ((1u << kFastBits) - 1)];
  if (fast != 0) {
    length = fast >> kFastBits;
    symbol = fast & ((1 << kFastBits) - 1);
  } else {
    // Either the code is longer than 9 bits or it is unassigned. With the first bit highest, the
    // right length is the first whose maxCode lies above the key; an unassigned code passes them
    // all and reaches 16.
    const std::uint32_t key = Reverse16(static_cast<std::uint32_t>(bits_.value & 0xFFFF));
    length = kFastBits + 1;
    while (length < 16 && key >= code.maxCode[static_cast<std::size_t>(length)]) ++length;
    if (length == 16) throw CorruptDataError("damaged compressed data: an unused code");
    const auto at = static_cast<std::size_t>(length);
    symbol = code.symbols[(key >> (16 - length)) - code.firstCode[at] + code.firstSymbol[at]];
  }
  // Checked only now, since the last codes of the input may be looked up with fewer than 16 bits
  // waiting; the zeros beyond the end must not count as part of a code.
  if (length > bits_.count) throw CorruptDataError("compressed data ends early");
  bits_.value >>= length;
  bits_.count -= length;
  return symbol;
}

void Inflater::ReadBlockHeader() {
  lastBlock_ = Take(1) == 1;
  const std::uint32_t type = Take(2);
  if (type == 0) {
    // Refills add whole bytes, so the count modulo 8 is what remains of the current byte, and
    // dropping it leads to the byte boundary where the length stands.
    Take(bits_.count % 8);
    storedLeft_ = Take(16);
    if ((Take(16) ^ 0xFFFF) != storedLeft_)
      throw CorruptDataError("damaged compressed data: a bad stored block");
    state_ = State::kStored;
  } else if (type == 1) {
    // Symbols 286 and 287 get codes only to complete the set; Produce rejects them. The 5-bit
    // distance codes 30 and 31 stay unassigned, so Decode throws on them.
    std::array<std::uint8_t, 288 + 30> lengths{};
    std::fill(lengths.begin(), lengths.begin() + 144, 8);
    std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
    std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
    std::fill(lengths.begin() + 280, lengths.begin() + 288, 8);
    std::fill(lengths.begin() + 288, lengths.end(), 5);
    Build(literals_, lengths.data(), 288);
    Build(distances_, lengths.data() + 288, 30);
    state_ = State::kCompressed;
  } else if (type == 2) {
    ReadCodeLengths();
    state_ = State::kCompressed;
  } else {
    throw CorruptDataError("damaged compressed data: an unknown block type");
  }
}

void Inflater::ReadCodeLengths() {
  const std::size_t literalCount = Take(5) + 257;
  const std::size_t distanceCount = Take(5) + 1;
  const std::size_t lengthCodeCount = Take(4) + 4;
  if (literalCount > 286 || distanceCount > 30)
    throw CorruptDataError("damaged compressed data: too many codes");
  std::array<std::uint8_t, 19> codeLengths{};
  for (std::size_t i = 0; i < lengthCodeCount; ++i)
    codeLengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(Take(3));
  Huffman lengthCode{};
  Build(lengthCode, codeLengths.data(), codeLengths.size());
  // One list for both codes, as a repeat may run from the literal lengths into the distance
  // lengths.
  std::array<std::uint8_t, 286 + 30> lengths{};
  const std::size_t total = literalCount + distanceCount;
  for (std::size_t n = 0; n < total;) {
    const int symbol = Decode(lengthCode);
    if (symbol < 16) {
      lengths[n++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    std::uint8_t repeated = 0;
    std::size_t times = 0;
    if (symbol == 16) {
      if (n == 0) throw CorruptDataError("damaged compressed data: a repeat with nothing before it");
      repeated = lengths[n - 1];
      times = 3 + Take(2);
    } else {
      times = symbol == 17 ? 3 + Take(3) : 11 + Take(7);
    }
    if (times > total - n) throw CorruptDataError("damaged compressed data: too many code lengths");
    std::fill_n(lengths.begin() + static_cast<std::ptrdiff_t>(n), times, repeated);
    n += times;
  }
  if (lengths[256] == 0) throw CorruptDataError("damaged compressed data: no end-of-block code");
  Build(literals_, lengths.data(), literalCount);
  Build(distances_, lengths.data() + literalCount, distanceCount);
}

// Decodes until the window reaches kFill or the data ends, and may stop inside a block: state_ and
// storedLeft_ carry what the next call needs to go on.
void Inflater::Produce() {
  while (written_ < kFill && state_ != State::kDone) {
    if (state_ == State::kBlockHeader) {
      ReadBlockHeader();
    } else if (state_ == State::kStored) {
      std::size_t part = std::min<std::size_t>(storedLeft_, kFill - written_);
      storedLeft_ -= static_cast<std::uint32_t>(part);
      // The bit buffer may already hold the block's first bytes; they have to go out before any
      // are copied from input_.
      for (; part > 0 && bits_.count >= 8; --part) window_[written_++] = static_cast<unsigned char>(Take(8));
      while (part > 0) {
        if (input_.at == input_.end) {
          Refill();  // loads the buffer, taking at most 8 bytes of it into the bits
          for (; part > 0 && bits_.count >= 8; --part)
            window_[written_++] = static_cast<unsigned char>(Take(8));
          if (part > 0 && input_.at == input_.end) throw CorruptDataError("compressed data ends early");
          continue;
        }
        // Taken straight from the buffer: whatever bits the last refill set ahead of the count are stale now.
        bits_.value = 0;
        const std::size_t take = std::min(part, input_.end - input_.at);
        std::memcpy(window_.data() + written_, input_.buffer.data() + input_.at, take);
        input_.at += take;
        written_ += take;
        part -= take;
      }
      if (storedLeft_ == 0) state_ = lastBlock_ ? State::kDone : State::kBlockHeader;
    } else {
      while (written_ < kFill) {
        const int symbol = Decode(literals_);
        if (symbol < 256) {
          window_[written_++] = static_cast<unsigned char>(symbol);
          continue;
        }
        if (symbol == 256) {
          state_ = lastBlock_ ? State::kDone : State::kBlockHeader;
          break;
        }
        const auto lengthSymbol = static_cast<std::size_t>(symbol - 257);
        if (lengthSymbol >= 29) throw CorruptDataError("damaged compressed data: an unknown length code");
        const std::size_t length = kLengthBase[lengthSymbol] + Take(kLengthExtra[lengthSymbol]);
        const auto distanceSymbol = static_cast<std::size_t>(Decode(distances_));
        if (distanceSymbol >= 30) throw CorruptDataError("damaged compressed data: an unknown distance code");
        const std::size_t distance = kDistanceBase[distanceSymbol] + Take(kDistanceExtra[distanceSymbol]);
        // Until the first slide written_ is all the output so far, and afterwards it is at least
        // 32 KiB, the furthest distance there is, so no valid match is refused and none reads
        // before the window.
        if (distance > written_)
          throw CorruptDataError("damaged compressed data: a distance before the start");
        unsigned char* to = window_.data() + written_;
        const unsigned char* from = to - distance;
        if (distance >= length) {
          std::memcpy(to, from, length);
        } else {
          // The match overlaps its own output, so the bytes are copied one by one, first to last:
          // distance 1 and length 5 repeat the last byte five times.
          for (std::size_t i = 0; i < length; ++i) to[i] = from[i];
        }
        written_ += length;
      }
    }
  }
}

// Call only when all of the window has been read, since the slide sets read_ to the end of the
// history and would drop the rest.
void Inflater::Advance() {
  if (written_ > kHistory) {
    std::memmove(window_.data(), window_.data() + written_ - kHistory, kHistory);
    read_ = written_ = kHistory;
  }
  Produce();
}

std::size_t Inflater::Read(char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    if (read_ == written_) {
      if (state_ == State::kDone) break;
      Advance();
      continue;
    }
    const std::size_t part = std::min(size - done, written_ - read_);
    std::memcpy(data + done, window_.data() + read_, part);
    read_ += part;
    done += part;
  }
  return done;
}

// When the caller has read the last byte, the end-of-block code may still be waiting, so decoding
// goes on until there is output or the end. Up to 7 bits left over are padding of the final byte;
// 8 would be a byte of other data.
bool Inflater::AtEnd() {
  while (read_ == written_ && state_ != State::kDone) Advance();
  return state_ == State::kDone && read_ == written_ && input_.stored == 0 && input_.at == input_.end &&
         bits_.count < 8;
}

void InflateGzip(RandomAccessReader& packed, std::uint64_t size, ByteSink& target) {
  const std::uint64_t total = packed.Size();
  constexpr std::uint64_t kHeader = 10, kTrailer = 8;
  if (total < kHeader + kTrailer) throw CorruptDataError("a compressed copy is too short");
  unsigned char header[kHeader] = {};
  packed.ReadAt(0, reinterpret_cast<char*>(header), kHeader);
  if (header[0] != 0x1F || header[1] != 0x8B || header[2] != 8 || (header[3] & 0xE0) != 0) {
    throw CorruptDataError("a compressed copy is not a gzip member");
  }
  const std::uint64_t end = total - kTrailer;
  std::uint64_t at = kHeader;
  const auto byteAt = [&](std::uint64_t offset) {
    if (offset >= end) throw CorruptDataError("a compressed copy's header runs past its end");
    char byte = 0;
    packed.ReadAt(offset, &byte, 1);
    return static_cast<unsigned char>(byte);
  };
  // The optional fields come in this fixed order. The extra field begins with its length, low byte
  // first: 5 and 0 at offset 10 move at to 17.
  if (header[3] & 4) at += 2 + (byteAt(at) | (std::uint64_t{byteAt(at + 1)} << 8));  // extra field
  for (const int flag : {8, 16}) {                                                   // name, comment
    if (header[3] & flag) {
      while (byteAt(at) != 0) ++at;
      ++at;
    }
  }
  if (header[3] & 2) at += 2;  // header CRC
  // The extra field and the header CRC are skipped without reading to their ends, so at may lie
  // past end here, and end - at below would wrap.
  if (at > end) throw CorruptDataError("a compressed copy's header runs past its end");
  unsigned char trailer[kTrailer] = {};
  packed.ReadAt(end, reinterpret_cast<char*>(trailer), kTrailer);
  const std::uint32_t listedSize = trailer[4] | (std::uint32_t{trailer[5]} << 8) |
                                   (std::uint32_t{trailer[6]} << 16) | (std::uint32_t{trailer[7]} << 24);
  // The trailer holds the size modulo 2^32, so only the low half can be compared; the loop below
  // counts the full size.
  if (listedSize != static_cast<std::uint32_t>(size)) {
    throw CorruptDataError("a compressed copy holds a file of another size than listed");
  }
  target.Reserve(static_cast<std::int64_t>(size));
  Inflater inflater(packed, at, end - at);
  ScratchBuffer<char> buffer(64 * 1024);
  std::uint64_t written = 0;
  for (;;) {
    const std::size_t made = inflater.Read(buffer.data(), buffer.size());
    // Compared before writing, so the target gets no more than size bytes; written therefore never
    // exceeds size, and the subtraction cannot wrap.
    if (made > size - written)
      throw CorruptDataError("a compressed copy inflates to more than its listed size");
    if (made == 0) break;
    target.Write(buffer.data(), made);
    written += made;
  }
  if (written != size) throw CorruptDataError("a compressed copy inflates to less than its listed size");
  if (!inflater.AtEnd()) throw CorruptDataError("data follows the compressed data of a compressed copy");
}

}  // namespace updater
