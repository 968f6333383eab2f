// The encoder against the decoder: its suffix sort sorts, patches of many kinds of change make their targets
// exactly and stay small when the change is small, and compressed copies inflate back.
#include "patch_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "base/memory_reader.h"
#include "base/sinks.h"
#include "bytes/exe_transform.h"
#include "bytes/inflate.h"
#include "bytes/patch_apply.h"
#include "bytes/patch_format.h"
#include "exe_fixture.h"
#include "suffix_array.h"

namespace updater {
namespace {

std::string Apply(const std::string& source, const std::string& patch, std::size_t size) {
  MemoryReader sourceReader(source);
  MemoryReader patchReader(patch);
  StringSink sink;
  ApplyPatch(sourceReader, patchReader, size, sink);
  return sink.bytes;
}

std::string Random(std::mt19937& random, std::size_t size) {
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random() & 0xFF);
  return out;
}

// Something like code: short random runs, each followed by a call whose 32-bit target is relative.
std::string Code(std::mt19937& random, std::size_t blocks, std::size_t skip = SIZE_MAX) {
  std::mt19937 same(random());
  std::string out;
  for (std::size_t i = 0; i < blocks; ++i) {
    const std::string block = Random(same, 8 + same() % 40);
    if (i == skip) continue;
    out += block;
    const auto target = static_cast<std::uint32_t>(1u << 20) - static_cast<std::uint32_t>(out.size());
    out += '\xE8';
    for (int b = 0; b < 4; ++b) out += static_cast<char>((target >> (8 * b)) & 0xFF);
  }
  return out;
}

// The suffix array against a plain sort of the suffixes: runs of one byte, repeats and small alphabets make
// the recursion deep and the types of suffixes alike, where induced sorting goes wrong first.
TEST(SuffixArrayTest, SortsAsAPlainSortDoes) {
  std::mt19937 random(11);
  std::vector<std::string> texts = {"",
                                    "a",
                                    "ab",
                                    "ba",
                                    "aa",
                                    "aaa",
                                    "banana",
                                    "mississippi",
                                    "abracadabra",
                                    std::string(200, 'z'),
                                    std::string("\0\xFF\0\xFF\0", 5)};
  for (int i = 0; i < 300; ++i) {
    std::string text(random() % 300, '\0');
    const unsigned alphabet = i % 3 == 0 ? 2 : i % 3 == 1 ? 4 : 256;
    for (char& c : text) c = static_cast<char>(random() % alphabet);
    texts.push_back(std::move(text));
  }
  texts.push_back(std::string(1000, 'a') + "b" + std::string(1000, 'a'));
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.size());
    std::vector<std::int32_t> expected(text.size());
    std::iota(expected.begin(), expected.end(), 0);
    const std::string_view view = text;
    std::sort(expected.begin(), expected.end(), [&](std::int32_t a, std::int32_t b) {
      return view.substr(static_cast<std::size_t>(a)) < view.substr(static_cast<std::size_t>(b));
    });
    EXPECT_EQ(SuffixArray(text), expected);
  }
}

TEST(PatchEncoderTest, RoundTripsOfManyKindsOfChange) {
  std::mt19937 random(16);
  const std::string base = Random(random, 200 * 1024);
  std::string edited = base;
  for (int i = 0; i < 50; ++i) edited[random() % edited.size()] = static_cast<char>(random());
  std::string moved = base.substr(100 * 1024) + base.substr(0, 100 * 1024);
  std::string inserted = base.substr(0, 5000) + Random(random, 3000) + base.substr(5000);
  std::string deleted = base.substr(0, 5000) + base.substr(9000);
  std::mt19937 codeSeed(5);
  std::mt19937 codeSeed2(5);
  const std::string zeros(300 * 1024, '\0');
  std::string zerosChanged = zeros;
  zerosChanged[150 * 1024] = 'x';
  const struct {
    const char* name;
    std::string source, target;
  } pairs[] = {
      {"same", base, base},
      {"bytes changed", base, edited},
      {"halves swapped", base, moved},
      {"block inserted", base, inserted},
      {"block deleted", base, deleted},
      {"code with a function removed", Code(codeSeed, 3000), Code(codeSeed2, 3000, 1000)},
      {"nothing in common", base, Random(random, 10000)},
      {"from nothing", "", base},
      {"to nothing", base, ""},
      {"both empty", "", ""},
      {"one byte", "a", "b"},
      {"long zero runs", zeros, zerosChanged},
  };
  for (const auto& pair : pairs) {
    SCOPED_TRACE(pair.name);
    const std::string patch = MakePatch(pair.source, pair.target);
    EXPECT_EQ(Apply(pair.source, patch, pair.target.size()), pair.target);
  }
}

TEST(PatchEncoderTest, SmallChangesMakeSmallPatches) {
  std::mt19937 random(7);
  const std::string base = Random(random, 1 << 20);
  std::string edited = base;
  for (int i = 0; i < 20; ++i) edited[random() % edited.size()] ^= 0x55;
  // 20 changed bytes of a MiB: their runs and positions, the streams' headers, little else.
  EXPECT_LT(MakePatch(base, edited).size(), 400u);
  std::mt19937 codeSeed(9);
  std::mt19937 codeSeed2(9);
  const std::string before = Code(codeSeed, 20000);
  const std::string after = Code(codeSeed2, 20000, 10);
  // Every call after the removed function changes its target: the runs carry that, not the whole file.
  EXPECT_LT(MakePatch(before, after).size(), after.size() / 20);
}

TEST(PatchEncoderTest, CompressedCopiesInflateBack) {
  std::mt19937 random(3);
  for (const std::string& data : {std::string(), std::string(100000, 'a'), Random(random, 70000)}) {
    const std::string packed = Gzip(data);
    MemoryReader reader(packed);
    StringSink sink;
    InflateGzip(reader, data.size(), sink);
    EXPECT_EQ(sink.bytes, data);
  }
}

// A made-up program against versions of it changed in the ways a small source change changes one: the
// executable's patch makes each exactly, and where code moved it is under half the plain one, which sees
// every moved address. The smaller of the two is the one made.
TEST(ExePatchTest, ChangedProgramsRoundTripInAFractionOfThePlainPatch) {
  for (const bool is64 : {false, true}) {
    exe_fixture::Version before;
    before.is64 = is64;
    const struct {
      const char* name;
      exe_fixture::Version after;
      bool moved;
    } changes[] = {
        {"a function grew", {is64, 300, 100, 64}, true},
        {"a section grew past its pages", {is64, 300, 100, 6000}, true},
        {"two functions traded places", {is64, 300, SIZE_MAX, 0, true}, true},
        {"a pointer and its relocation added", {is64, 300, SIZE_MAX, 0, false, 65}, false},
    };
    const std::string source = exe_fixture::Build(before);
    for (const auto& change : changes) {
      SCOPED_TRACE(std::string(change.name) + (is64 ? ", x86-64" : ", i686"));
      const std::string target = exe_fixture::Build(change.after);
      const PatchStreams streams = DiffStreams(source, target);
      const std::optional<std::string> exe = MakeExePatch(source, target, streams);
      ASSERT_TRUE(exe.has_value());
      EXPECT_EQ(Apply(source, *exe, target.size()), target);
      const std::string plain = PackPatch(streams, source.size(), target.size());
      if (change.moved) {
        EXPECT_LT(exe->size() * 2, plain.size());
      }
      EXPECT_EQ(MakePatches(source, target).front(), exe->size() < plain.size() ? *exe : plain);
    }
  }
}

// Code as dense in operands as compiled code: calls, jumps, conditional branches and every form of
// RIP-relative instruction (prefix, REX, one- and two-byte opcodes), their targets mostly within the image,
// between short runs of random bytes.
std::string InstructionSoup(std::mt19937& random, std::size_t size, std::uint32_t imageSize) {
  std::string out;
  const auto put32 = [&](std::uint32_t value) {
    for (int b = 0; b < 4; ++b) out += static_cast<char>((value >> (8 * b)) & 0xFF);
  };
  const auto pick = [&](std::initializer_list<int> values) {
    return static_cast<char>(*(values.begin() + random() % values.size()));
  };
  while (out.size() < size) {
    switch (random() % 6) {
      case 0:
        out += pick({0xE8, 0xE9});
        break;
      case 1:
        out += '\x0F';
        out += static_cast<char>(0x80 | (random() & 0xF));
        break;
      case 2:
      case 3:
        if (random() % 2 != 0) out += pick({0x66, 0xF2, 0xF3});
        if (random() % 2 != 0) out += static_cast<char>(0x40 | (random() & 0xF));
        if (random() % 2 != 0) {
          out += '\x0F';
          out += pick({0x10, 0x11, 0x28, 0x2E, 0x6F, 0xB6, 0xD6});
        } else {
          out += pick({0x03, 0x39, 0x63, 0x89, 0x8B, 0x8D, 0xFF});
        }
        out += static_cast<char>(0x05 | ((random() & 7) << 3));
        break;
      default:
        out += Random(random, 1 + random() % 6);
        continue;
    }
    put32(static_cast<std::uint32_t>(random() % (2 * imageSize)) - static_cast<std::uint32_t>(out.size()));
  }
  out.resize(size);
  return out;
}

// The transform decides what an executable's patch means: a patch made by an earlier release must read its
// source as it did then. Pinned by a digest of made-up programs read through it, x86-64 and i686, their
// code full of operands of every kind, at every place, across the ends of blocks. Read in pieces out of
// order, as a patch's records read.
TEST(ExePatchTest, TheTransformReadsSourcesAsEarlierReleasesDid) {
  const auto digest = [](const std::string& bytes) {  // FNV-1a
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return hash;
  };
  std::mt19937 random(29);
  for (const bool is64 : {false, true}) {
    SCOPED_TRACE(is64 ? "x86-64" : "i686");
    exe_fixture::Version version;
    version.is64 = is64;
    version.functions = 1000;
    std::string program = exe_fixture::Build(version);
    MemoryReader reader(program);
    const std::optional<exe_transform::Image> image = exe_transform::ReadImage(reader);
    ASSERT_TRUE(image.has_value());
    const exe_transform::Section& code = image->sections.front();
    ASSERT_TRUE(code.code);
    ASSERT_GT(code.rawSize, 4 * exe_transform::kBlock);
    program.replace(code.fileOffset, code.rawSize, InstructionSoup(random, code.rawSize, image->size));
    const exe_transform::AddressMap map(
        {{0x1000, 0x40}, {0x3000, -0x20}, {0x9000, 0x1234}, {0x20000, -0x800}}, image->base + 0x10000);
    exe_transform::TransformedReader transformed(reader, *image, map);
    std::string out(program.size(), '\0');
    for (std::size_t piece = 0, pieces = 7; piece < pieces; ++piece) {
      const std::size_t at = out.size() * ((piece * 3) % pieces) / pieces;
      const std::size_t end = out.size() * ((piece * 3) % pieces + 1) / pieces;
      transformed.ReadAt(at, out.data() + at, end - at);
    }
    EXPECT_NE(out, program);
    EXPECT_EQ(digest(out), is64 ? 4988881893045520943u : 17845470358983868310u);
  }
}

TEST(ExePatchTest, OnlyBetweenExecutablesOfOneKind) {
  std::mt19937 random(4);
  exe_fixture::Version wide;
  wide.is64 = true;
  const std::string i686 = exe_fixture::Build({}), x64 = exe_fixture::Build(wide),
                    data = Random(random, 40000);
  EXPECT_FALSE(MakeExePatch(data, i686, DiffStreams(data, i686)));
  EXPECT_FALSE(MakeExePatch(i686, data, DiffStreams(i686, data)));
  EXPECT_FALSE(MakeExePatch(i686, x64, DiffStreams(i686, x64)));
  EXPECT_EQ(MakePatches(i686, x64).size(), 1u);
}

// The executable's patch with its address table replaced.
std::string WithTable(const std::string& patch, const std::string& table) {
  const std::uint64_t length =
      patch_format::GetUint64(reinterpret_cast<const unsigned char*>(patch.data()) + 8);
  std::string out(patch_format::kExeMagic, sizeof patch_format::kExeMagic);
  patch_format::PutUint64(out, table.size());
  return out + table + patch.substr(patch_format::kExeHeaderSize + length);
}

std::string Table(std::initializer_list<std::uint64_t> numbers) {
  std::string out;
  for (const std::uint64_t number : numbers) patch_format::PutNumber(out, number);
  return out;
}

TEST(ExePatchTest, RefusesDamagedPatchesAndWrongSources) {
  exe_fixture::Version after;
  after.grown = 10;
  after.growth = 100;
  const std::string source = exe_fixture::Build({}), target = exe_fixture::Build(after);
  const std::string patch = *MakeExePatch(source, target, DiffStreams(source, target));
  ASSERT_EQ(Apply(source, patch, target.size()), target);
  std::string tableTooLong = patch;
  tableTooLong[14] = 1;
  const std::uint64_t far = std::uint64_t{1} << 33;
  const struct {
    const char* name;
    std::string source, patch;
  } cases[] = {
      {"table reaching past the patch", source, tableTooLong},
      {"more shifts than the bound", source,
       WithTable(patch, Table({0x400000, exe_transform::kMaxShifts + 1}))},
      {"shifts out of order", source, WithTable(patch, Table({0x400000, 2, 0x1000, 2, 0, 4}))},
      {"an RVA beyond 32 bits", source, WithTable(patch, Table({0x400000, 1, far, 2}))},
      {"a delta beyond 32 bits", source,
       WithTable(patch, Table({0x400000, 1, 0x1000, patch_format::ZigZag(far)}))},
      {"shifts fewer than counted", source, WithTable(patch, Table({0x400000, 3, 0x1000, 2}))},
      {"bytes after the table's shifts", source, WithTable(patch, Table({0x400000, 0, 7}))},
      {"cut in its header", source, patch.substr(0, 12)},
      {"cut in its table", source, patch.substr(0, patch_format::kExeHeaderSize + 1)},
      {"cut in its streams", source, patch.substr(0, patch.size() - 1)},
      {"a source that is not an executable", std::string(source.size(), 'x'), patch},
      {"a source of another size", source + 'x', patch},
  };
  for (const auto& bad : cases) {
    SCOPED_TRACE(bad.name);
    EXPECT_THROW(Apply(bad.source, bad.patch, target.size()), CorruptDataError);
  }
}

}  // namespace
}  // namespace updater
