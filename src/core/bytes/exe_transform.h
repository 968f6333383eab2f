// The source of an executable's patch as the patch sees it: a PE file (i686 or x86-64) whose branch and call
// targets, RIP-relative and relocated addresses are rewritten as if the code had moved the way the new
// version moved it. Unchanged code then reads the same as in the new file, and its difference is zero.
//
// Which bytes are addresses is decided by the old file alone, block by block (kBlock bytes of the file), so
// that any part can be rebuilt on its own with a block of memory: an operand that crosses a block's end is
// left as it is. Within code sections: E8/E9 rel32, 0F 80..8F rel32, and on x86-64 REX.W 8B/8D/89/3B and FF
// 15/25 with a RIP-relative operand, each only when its target lies within the image; in every section: the
// relocation table's 32- and 64-bit entries whose value lies within the image, and on x86-64 the RVAs of the
// exception table (one entry for each function).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ports.h"
#include "base/scratch_buffer.h"

namespace updater::exe_transform {

inline constexpr std::size_t kBlock = 16 * 1024;
// Bounds on what a file may make the transform hold, so that its memory does not grow with the file.
inline constexpr std::size_t kMaxShifts = 1 << 16;
inline constexpr std::size_t kMaxSections = 96;
inline constexpr std::size_t kMaxRelocationPages = 1 << 16;

struct Section {
  std::uint32_t rva = 0;
  std::uint32_t fileOffset = 0;
  std::uint32_t rawSize = 0;  // within the file
  bool code = false;
};

struct RelocationPage {
  std::uint32_t rva = 0;
  std::uint32_t fileOffset = 0;  // of its 16-bit entries
  std::uint32_t count = 0;
};

struct Image {
  bool is64 = false;
  std::uint64_t base = 0;
  std::uint32_t size = 0;
  std::vector<Section> sections;
  std::vector<RelocationPage> relocations;  // by rva
  // x86-64's table of functions' unwind entries: three RVAs each (start, end, unwind data).
  std::uint32_t functionsRva = 0;
  std::uint32_t functionsSize = 0;

  // The section whose bytes hold fileOffset, or null.
  const Section* SectionAt(std::uint64_t fileOffset) const;
};

// The layout of a PE file, or nothing when it is not one the transform knows.
std::optional<Image> ReadImage(RandomAccessReader& file);

// From `from` on (an RVA of the old file), up to the next shift, the new file has the same thing delta
// further.
struct Shift {
  std::uint32_t from = 0;
  std::int64_t delta = 0;
};

// Where an RVA of the old file went in the new one, by the shifts sorted by from.
class AddressMap {
 public:
  AddressMap() = default;
  AddressMap(std::vector<Shift> shifts, std::uint64_t newBase);
  std::int64_t Map(std::uint32_t rva) const;
  std::uint64_t NewBase() const { return newBase_; }
  const std::vector<Shift>& Shifts() const { return shifts_; }

 private:
  std::vector<Shift> shifts_;
  std::uint64_t newBase_ = 0;
  // A rebuilt block maps each operand twice, so the search starts from a coarse index: for each span of
  // 2^spanBits_ bytes of RVA, how many shifts begin before it. Its size is bounded, not the image's.
  static constexpr std::size_t kMostSpans = 4096;
  std::vector<std::uint32_t> shiftsBefore_;
  unsigned spanBits_ = 0;
};

// The table of a map as a patch carries it (patch_format.h), and back; Parse throws CorruptDataError on a
// table that is damaged, unsorted or too large.
std::string WriteMap(const AddressMap& map);
AddressMap ParseMap(std::string_view table);

// The old file seen through the transform: the same size, its addresses rewritten.
class TransformedReader final : public RandomAccessReader {
 public:
  TransformedReader(RandomAccessReader& file, const Image& image, const AddressMap& map);
  std::uint64_t Size() override { return size_; }
  void ReadAt(std::uint64_t offset, char* data, std::size_t size) override;

 private:
  // A patch's records jump between places of the old file, and each block rebuilt costs a scan of it: a
  // block is kept in the slot of its number modulo this. 4 MiB: a Rust/MSVC module of 3.4 MB rebuilt each
  // block four times with 64 slots, and ran at a quarter of the speed.
  static constexpr std::size_t kCachedBlocks = 256;
  const unsigned char* Load(std::uint64_t index);
  void Transform(unsigned char* bytes, std::uint64_t start, std::size_t length);
  void Rewrite(unsigned char* bytes, std::uint64_t start, std::uint64_t from, std::uint64_t to,
               const Section& section);
  std::uint64_t MapAbsolute(std::uint64_t value) const;
  void CollectRelocations(std::uint32_t fromRva, std::uint32_t toRva, std::uint64_t fromOffset);
  void RewriteFunctionTable(unsigned char* bytes, std::uint64_t start, std::uint64_t from, std::uint64_t to,
                            const Section& section);

  RandomAccessReader& file_;
  const Image& image_;
  const AddressMap& map_;
  std::uint64_t size_;
  // The slots, one allocation no larger than the file's blocks; pages of it that no read reaches are never
  // touched.
  ScratchBuffer<unsigned char> slots_;
  std::array<std::uint64_t, kCachedBlocks> held_;  // the block in each slot, UINT64_MAX for none
  // The relocated places of the part being rewritten: file offset and width.
  std::vector<std::pair<std::uint64_t, unsigned>> relocated_;
  // A page's entries, of which no more than this many are read (a page has 4096 bytes to relocate).
  static constexpr std::uint32_t kMostPageEntries = 4096;
  ScratchBuffer<unsigned char> entries_{2 * kMostPageEntries};
};

}  // namespace updater::exe_transform
