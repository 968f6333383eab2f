// The encoder against the decoder: patches of many kinds of change make their targets exactly, stay small
// when the change is small, and compressed copies inflate back.
#include "patch_encoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/memory_reader.h"
#include "base/sinks.h"
#include "bytes/inflate.h"
#include "bytes/patch_apply.h"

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

}  // namespace
}  // namespace updater
