// The executable transform: a PE file's layout read with bounded reads, and its addresses rewritten block by
// block. Every read of the file is checked against its size; a file that lies about its layout only makes a
// worse patch source, never a read outside it.
#include "bytes/exe_transform.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>

#include "base/errors.h"
#include "bytes/patch_format.h"

namespace updater::exe_transform {
namespace {

std::uint32_t Get16(const unsigned char* b) {
  return static_cast<std::uint32_t>(b[0] | (b[1] << 8));
}
std::uint32_t Get32(const unsigned char* b) {
  return Get16(b) | (Get16(b + 2) << 16);
}
// One load where the machine is little-endian: the scan for operands reads every word of code.
std::uint64_t Get64(const unsigned char* b) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t word = 0;
    std::memcpy(&word, b, sizeof word);
    return word;
  } else {
    return Get32(b) | (static_cast<std::uint64_t>(Get32(b + 4)) << 32);
  }
}
void Put(unsigned char* b, std::uint64_t value, unsigned width) {
  for (unsigned i = 0; i < width; ++i) b[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Reads of the file that say false instead of reaching past its end.
class BoundedFile {
 public:
  explicit BoundedFile(RandomAccessReader& file) : file_(file), size_(file.Size()) {}
  bool Read(std::uint64_t offset, unsigned char* data, std::size_t size) {
    if (offset > size_ || size > size_ - offset) return false;
    file_.ReadAt(offset, reinterpret_cast<char*>(data), size);
    return true;
  }
  std::uint64_t Size() const { return size_; }

 private:
  RandomAccessReader& file_;
  std::uint64_t size_;
};

std::optional<std::uint64_t> FileOffsetOf(const Image& image, std::uint32_t rva) {
  for (const Section& section : image.sections) {
    if (rva >= section.rva && rva - section.rva < section.rawSize)
      return section.fileOffset + (rva - section.rva);
  }
  return std::nullopt;
}

// The relocation table's pages, read header by header through a small buffer.
void ReadRelocations(BoundedFile& file, Image& image, std::uint32_t rva, std::uint32_t size) {
  const std::optional<std::uint64_t> start = FileOffsetOf(image, rva);
  if (!start || size == 0) return;
  const Section* section = image.SectionAt(*start);
  size = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(size, section->fileOffset + section->rawSize - *start));
  std::array<unsigned char, 8> header{};
  for (std::uint32_t at = 0; size - at >= 8 && image.relocations.size() < kMaxRelocationPages;) {
    if (!file.Read(*start + at, header.data(), header.size())) break;
    const std::uint32_t length = Get32(&header[4]);
    if (length < 8 || length > size - at) break;
    // Pages as a linker writes them, 4 KiB apart and in order: a rewritten block then visits a few of them,
    // and they need no sort. A page out of that order is passed over.
    const std::uint32_t page = Get32(&header[0]);
    if ((page & 0xFFF) == 0 && (image.relocations.empty() || page > image.relocations.back().rva)) {
      image.relocations.push_back({page, static_cast<std::uint32_t>(*start + at + 8), (length - 8) / 2});
    }
    at += length;
  }
}

bool ReadSections(BoundedFile& file, Image& image, std::uint64_t at, std::uint32_t count) {
  std::array<unsigned char, 40> header{};
  image.sections.resize(count);
  for (std::uint32_t i = 0; i < count; ++i, at += header.size()) {
    if (!file.Read(at, header.data(), header.size())) return false;
    Section& section = image.sections[i];
    section.rva = Get32(&header[12]);
    const std::uint64_t offset = Get32(&header[20]);
    const std::uint64_t raw = Get32(&header[16]);
    if (offset < file.Size()) {
      section.fileOffset = static_cast<std::uint32_t>(offset);
      // Clipped to the file and to the 32-bit address space, so that no offset or RVA wraps.
      section.rawSize = static_cast<std::uint32_t>(
          std::min({raw, file.Size() - offset, (std::uint64_t{1} << 32) - section.rva}));
    }
    section.code = (Get32(&header[36]) & 0x20000020u) != 0;
  }
  return true;
}

// Where a section's byte at a file offset sits in memory: add this.
std::int64_t RvaDelta(const Section& section) {
  return static_cast<std::int64_t>(section.rva) - static_cast<std::int64_t>(section.fileOffset);
}

// Opcodes whose ModRM operand may be RIP-relative and that end with it, as a table by opcode: 1 alone (moves,
// loads of addresses, arithmetic and compares, calls and jumps through memory), 2 after 0F (SSE moves and
// arithmetic, widening moves). Looked up for every byte of code, so a table rather than a search.
constexpr std::array<unsigned char, 256> kRipOpcodes = [] {
  std::array<unsigned char, 256> table{};
  for (const int op : {0x01, 0x03, 0x09, 0x0B, 0x21, 0x23, 0x29, 0x2B, 0x31, 0x33, 0x38, 0x39,
                       0x3A, 0x3B, 0x63, 0x85, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8D, 0xFF}) {
    table[static_cast<std::size_t>(op)] = 1;
  }
  for (const int op : {0x10, 0x11, 0x28, 0x29, 0x2E, 0x2F, 0x51, 0x54, 0x57, 0x58,
                       0x59, 0x5C, 0x5E, 0x6E, 0x6F, 0x7E, 0x7F, 0xB6, 0xB7, 0xD6}) {
    table[static_cast<std::size_t>(op)] |= 2;
  }
  return table;
}();

// An operand OperandAt finds has a sign near it: E8, E9 or 0F as the instruction's first byte, or on x86-64
// a ModRM byte of RIP-relative form (mod 00, r/m 101), at most kNearestStart bytes after the first. Most
// bytes of code are neither. SignsIn marks the signs among the eight bytes of a word (the high bit of each
// byte, exactly), by arithmetic on the word rather than a test of each byte.
constexpr std::size_t kNearestStart = 4;
constexpr std::uint64_t Each(unsigned char byte) {
  return 0x0101010101010101ull * byte;
}
constexpr std::uint64_t ZeroBytes(std::uint64_t word) {
  return ~(((word & Each(0x7F)) + Each(0x7F)) | word | Each(0x7F));
}
constexpr std::uint64_t SignsIn(std::uint64_t word, bool is64) {
  const std::uint64_t first = ZeroBytes(word ^ Each(0x0F)) | ZeroBytes((word & Each(0xFE)) ^ Each(0xE8));
  return is64 ? first | ZeroBytes((word & Each(0xC7)) ^ Each(0x05)) : first;
}

// Where the RIP-relative operand of an instruction at b starts (an operand-size or SSE prefix, a REX prefix,
// the opcode, ModRM with mod 00 and r/m 101), or 0.
unsigned RipOperandAt(const unsigned char* b, std::uint64_t available) {
  unsigned at = 0;
  if (b[at] == 0x66 || b[at] == 0xF2 || b[at] == 0xF3) ++at;
  if (available > at && (b[at] & 0xF0) == 0x40) ++at;
  if (available > at + 1 && b[at] == 0x0F && (kRipOpcodes[b[at + 1]] & 2) != 0) {
    at += 2;
  } else if (available > at && (kRipOpcodes[b[at]] & 1) != 0) {
    ++at;
  } else {
    return 0;
  }
  return available >= at + 5 && (b[at] & 0xC7) == 0x05 ? at + 1 : 0;
}

// The operand's place in a branch, call or RIP-relative instruction at b, with available bytes to its end;
// 0 when there is none.
unsigned OperandAt(const unsigned char* b, std::uint64_t available, bool is64) {
  if (available >= 5 && (b[0] == 0xE8 || b[0] == 0xE9)) return 1;
  if (available >= 6 && b[0] == 0x0F && (b[1] & 0xF0) == 0x80) return 2;
  return is64 ? RipOperandAt(b, available) : 0;
}

// Rewrites the operand of an instruction at b, whose first byte is at rva, to the new distance of its
// target; the bytes it took, or 0 when it has no operand whose target lies within the image.
unsigned RewriteOperand(const Image& image, const AddressMap& map, unsigned char* b, std::size_t available,
                        std::int64_t rva) {
  const unsigned operand = OperandAt(b, available, image.is64);
  if (operand == 0) return 0;
  const auto after = static_cast<std::uint32_t>(rva + operand + 4);
  const std::int64_t target = std::int64_t{after} + static_cast<std::int32_t>(Get32(b + operand));
  if (target < 0 || target >= image.size) return 0;
  Put(b + operand, static_cast<std::uint64_t>(map.Map(static_cast<std::uint32_t>(target)) - map.Map(after)),
      4);
  return operand + 4;
}

// The branches, calls and RIP-relative operands of length bytes of code, whose first is at rva. Instructions
// are tried at each byte in turn, and one whose operand is rewritten is passed over whole; a start further
// than kNearestStart before the next sign cannot hold an operand, and is not tried.
void RewriteCode(const Image& image, const AddressMap& map, unsigned char* code, std::size_t length,
                 std::int64_t rva) {
  const std::size_t reach = image.is64 ? kNearestStart : 0;
  std::size_t at = 0;  // the next start to try
  for (std::size_t word = 0; word < length; word += 8) {
    std::array<unsigned char, 8> last{};  // the last word of the code padded with zeros, which are no sign
    if (length - word < 8) std::memcpy(last.data(), code + word, length - word);
    const std::uint64_t bytes = Get64(length - word < 8 ? last.data() : code + word);
    for (std::uint64_t signs = SignsIn(bytes, image.is64); signs != 0; signs &= signs - 1) {
      const std::size_t sign = word + static_cast<std::size_t>(std::countr_zero(signs)) / 8;
      for (at = std::max(at, sign - std::min(sign, reach)); at <= sign;) {
        const unsigned taken =
            RewriteOperand(image, map, code + at, length - at, rva + static_cast<std::int64_t>(at));
        at += taken == 0 ? 1 : taken;
      }
    }
  }
}

std::uint64_t Number(std::string_view& table) {
  std::uint64_t value = 0;
  for (int i = 0; i < patch_format::kMaxNumberBytes && !table.empty(); ++i) {
    const auto byte = static_cast<unsigned char>(table.front());
    table.remove_prefix(1);
    if (i == patch_format::kMaxNumberBytes - 1 && (byte & 0x7F) > 1) break;
    value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) return value;
  }
  throw CorruptDataError("a patch's address table is damaged");
}

}  // namespace

const Section* Image::SectionAt(std::uint64_t fileOffset) const {
  for (const Section& section : sections) {
    if (fileOffset >= section.fileOffset && fileOffset - section.fileOffset < section.rawSize)
      return &section;
  }
  return nullptr;
}

std::optional<Image> ReadImage(RandomAccessReader& reader) {
  BoundedFile file(reader);
  std::array<unsigned char, 64> dos{};
  if (!file.Read(0, dos.data(), dos.size()) || dos[0] != 'M' || dos[1] != 'Z') return std::nullopt;
  const std::uint64_t pe = Get32(&dos[0x3C]);
  std::array<unsigned char, 24> coff{};
  if (!file.Read(pe, coff.data(), coff.size()) || std::memcmp(coff.data(), "PE\0\0", 4) != 0)
    return std::nullopt;
  const std::uint32_t machine = Get16(&coff[4]);
  const std::uint32_t sections = Get16(&coff[6]);
  const std::uint32_t optionalSize = Get16(&coff[20]);
  std::array<unsigned char, 160> optional{};  // up to the relocation table's entry of the data directory
  if (sections == 0 || sections > kMaxSections || optionalSize < 96) return std::nullopt;
  const std::size_t known = std::min<std::size_t>(optionalSize, optional.size());
  if (!file.Read(pe + 24, optional.data(), known)) return std::nullopt;
  Image image;
  const std::uint32_t magic = Get16(&optional[0]);
  if (magic == 0x20B && machine == 0x8664 && known >= 112) {
    image.is64 = true;
    image.base = Get64(&optional[24]);
  } else if (magic == 0x10B && machine == 0x14C) {
    image.base = Get32(&optional[28]);
  } else {
    return std::nullopt;
  }
  image.size = Get32(&optional[56]);
  const std::size_t directory = image.is64 ? 112 : 96;
  const bool relocated = Get32(&optional[directory - 4]) > 5 && known >= directory + 48;
  if (!ReadSections(file, image, pe + 24 + optionalSize, sections)) return std::nullopt;
  if (image.is64 && Get32(&optional[directory - 4]) > 3 && known >= directory + 32) {
    image.functionsRva = Get32(&optional[directory + 24]);
    image.functionsSize = Get32(&optional[directory + 28]);
  }
  if (relocated)
    ReadRelocations(file, image, Get32(&optional[directory + 40]), Get32(&optional[directory + 44]));
  return image;
}

AddressMap::AddressMap(std::vector<Shift> shifts, std::uint64_t newBase)
    : shifts_(std::move(shifts)), newBase_(newBase) {
  if (shifts_.empty()) return;
  const std::uint32_t last = shifts_.back().from;
  while ((last >> spanBits_) >= kMostSpans) ++spanBits_;
  shiftsBefore_.resize((last >> spanBits_) + 2);
  std::size_t before = 0;
  for (std::size_t span = 0; span < shiftsBefore_.size(); ++span) {
    const std::uint64_t spanStart = std::uint64_t{span} << spanBits_;
    while (before < shifts_.size() && shifts_[before].from < spanStart) ++before;
    shiftsBefore_[span] = static_cast<std::uint32_t>(before);
  }
}

std::int64_t AddressMap::Map(std::uint32_t rva) const {
  // The first shift after rva lies between those that begin before rva's span and before the next one.
  const Shift* const all = shifts_.data();
  const Shift* first = all;
  const Shift* last = all + shifts_.size();
  const std::size_t span = rva >> spanBits_;
  if (span + 1 < shiftsBefore_.size()) {
    first = all + shiftsBefore_[span];
    last = all + shiftsBefore_[span + 1];
  } else if (!shiftsBefore_.empty()) {
    first = all + shiftsBefore_.back();
  }
  const Shift* after = std::upper_bound(
      first, last, rva, [](std::uint32_t value, const Shift& shift) { return value < shift.from; });
  return after == all ? rva : rva + (after - 1)->delta;
}

std::string WriteMap(const AddressMap& map) {
  std::string out;
  patch_format::PutNumber(out, map.NewBase());
  patch_format::PutNumber(out, map.Shifts().size());
  Shift last;
  for (const Shift& shift : map.Shifts()) {
    patch_format::PutNumber(out, shift.from - last.from);
    patch_format::PutNumber(out, patch_format::ZigZag(shift.delta - last.delta));
    last = shift;
  }
  return out;
}

AddressMap ParseMap(std::string_view table) {
  const std::uint64_t newBase = Number(table);
  const std::uint64_t count = Number(table);
  if (count > kMaxShifts) throw CorruptDataError("a patch's address table is too large");
  std::vector<Shift> shifts(static_cast<std::size_t>(count));
  std::uint64_t from = 0;
  std::int64_t delta = 0;
  constexpr std::int64_t kFar = std::int64_t{1} << 32;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t step = Number(table);
    const std::int64_t change = patch_format::UnZigZag(Number(table));
    if ((i > 0 && step == 0) || step >= kFar || from + step >= kFar || change <= -2 * kFar ||
        change >= 2 * kFar || delta + change <= -kFar || delta + change >= kFar) {
      throw CorruptDataError("a patch's address table is out of range");
    }
    from += step;
    delta += change;
    shifts[static_cast<std::size_t>(i)] = {static_cast<std::uint32_t>(from), delta};
  }
  if (!table.empty()) throw CorruptDataError("a patch's address table is damaged");
  return AddressMap(std::move(shifts), newBase);
}

TransformedReader::TransformedReader(RandomAccessReader& file, const Image& image, const AddressMap& map)
    : file_(file),
      image_(image),
      map_(map),
      size_(file.Size()),
      slots_(static_cast<std::size_t>(std::min<std::uint64_t>((size_ + kBlock - 1) / kBlock, kCachedBlocks)) *
             kBlock) {
  held_.fill(UINT64_MAX);
}

void TransformedReader::ReadAt(std::uint64_t offset, char* data, std::size_t size) {
  if (offset > size_ || size > size_ - offset) throw CorruptDataError("read past the end of data");
  while (size > 0) {
    const unsigned char* block = Load(offset / kBlock);
    const auto within = static_cast<std::size_t>(offset % kBlock);
    const std::size_t part = std::min(size, kBlock - within);
    std::memcpy(data, block + within, part);
    data += part;
    size -= part;
    offset += part;
  }
}

const unsigned char* TransformedReader::Load(std::uint64_t index) {
  const auto slot = static_cast<std::size_t>(index % kCachedBlocks);
  unsigned char* bytes = slots_.data() + slot * kBlock;
  if (held_[slot] == index) return bytes;
  held_[slot] = UINT64_MAX;  // stays unknown if the read below throws
  const std::uint64_t start = index * kBlock;
  Transform(bytes, start, static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, size_ - start)));
  held_[slot] = index;
  return bytes;
}

void TransformedReader::Transform(unsigned char* bytes, std::uint64_t start, std::size_t length) {
  file_.ReadAt(start, reinterpret_cast<char*>(bytes), length);
  for (const Section& section : image_.sections) {
    const std::uint64_t from = std::max<std::uint64_t>(start, section.fileOffset);
    const std::uint64_t to =
        std::min<std::uint64_t>(start + length, std::uint64_t{section.fileOffset} + section.rawSize);
    if (from >= to) continue;
    Rewrite(bytes, start, from, to, section);
    RewriteFunctionTable(bytes, start, from, to, section);
  }
}

void TransformedReader::CollectRelocations(std::uint32_t fromRva, std::uint32_t toRva,
                                           std::uint64_t fromOffset) {
  relocated_.clear();
  const std::vector<RelocationPage>& pages = image_.relocations;
  auto page = std::lower_bound(pages.begin(), pages.end(), fromRva & ~0xFFFu,
                               [](const RelocationPage& p, std::uint32_t value) { return p.rva < value; });
  for (; page != pages.end() && page->rva < toRva; ++page) {
    const std::uint32_t count = std::min<std::uint32_t>(page->count, kMostPageEntries);
    file_.ReadAt(page->fileOffset, reinterpret_cast<char*>(entries_.data()), 2 * std::size_t{count});
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t entry = Get16(&entries_[2 * i]);
      const unsigned width = entry >> 12 == 3 ? 4 : entry >> 12 == 10 ? 8 : 0;
      const std::uint64_t rva = std::uint64_t{page->rva} + (entry & 0xFFF);
      // Places in order, as a linker writes them; one before the last taken is passed over.
      const std::uint64_t offset = fromOffset + (rva - fromRva);
      if (width != 0 && rva >= fromRva && rva + width <= toRva &&
          (relocated_.empty() || offset >= relocated_.back().first + relocated_.back().second)) {
        relocated_.emplace_back(offset, width);
      }
    }
  }
}

std::uint64_t TransformedReader::MapAbsolute(std::uint64_t value) const {
  if (value < image_.base || value - image_.base >= image_.size) return value;
  return map_.NewBase() +
         static_cast<std::uint64_t>(map_.Map(static_cast<std::uint32_t>(value - image_.base)));
}

void TransformedReader::Rewrite(unsigned char* bytes, std::uint64_t start, std::uint64_t from,
                                std::uint64_t to, const Section& section) {
  const std::int64_t delta = RvaDelta(section);
  CollectRelocations(static_cast<std::uint32_t>(static_cast<std::int64_t>(from) + delta),
                     static_cast<std::uint32_t>(static_cast<std::int64_t>(to) + delta), from);
  const auto rvaOf = [&](std::uint64_t offset) { return static_cast<std::int64_t>(offset) + delta; };
  std::uint64_t at = from;
  for (const auto& [place, width] : relocated_) {
    // Code up to each relocated place, then the place itself.
    if (section.code)
      RewriteCode(image_, map_, bytes + (at - start), static_cast<std::size_t>(place - at), rvaOf(at));
    unsigned char* b = bytes + (place - start);
    Put(b, MapAbsolute(width == 4 ? Get32(b) : Get64(b)), width);
    at = place + width;
  }
  if (section.code)
    RewriteCode(image_, map_, bytes + (at - start), static_cast<std::size_t>(to - at), rvaOf(at));
}

void TransformedReader::RewriteFunctionTable(unsigned char* bytes, std::uint64_t start, std::uint64_t from,
                                             std::uint64_t to, const Section& section) {
  // The table's words whose RVAs lie in [from, to), at multiples of 4 from its start.
  const std::int64_t delta = RvaDelta(section);
  const std::int64_t first =
      std::max<std::int64_t>(static_cast<std::int64_t>(from) + delta, image_.functionsRva);
  const std::int64_t end = std::min<std::int64_t>(static_cast<std::int64_t>(to) + delta,
                                                  std::int64_t{image_.functionsRva} + image_.functionsSize);
  const std::int64_t aligned = image_.functionsRva + (first - image_.functionsRva + 3) / 4 * 4;
  for (std::int64_t rva = aligned; rva + 4 <= end; rva += 4) {
    unsigned char* b = bytes + (static_cast<std::uint64_t>(rva - delta) - start);
    const std::uint32_t value = Get32(b);
    if (value < image_.size) Put(b, static_cast<std::uint64_t>(map_.Map(value)), 4);
  }
}

}  // namespace updater::exe_transform
