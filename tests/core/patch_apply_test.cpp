// The patch and gzip decoders: the encoder's real output (fixtures made by make_patch_fixtures.py, so that
// this runs under Wine as well), and a table of damaged and hostile inputs built here byte by byte, each
// refused without a byte written past the listed size.
#include "bytes/patch_apply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "base/sinks.h"
#include "bytes/inflate.h"
#include "bytes/patch_format.h"
#include "patch_fixtures.h"

namespace updater {
namespace {

// A reader that fails the test when asked for bytes outside it: the decoders must check every offset
// themselves rather than count on a reader to refuse.
class StrictReader : public RandomAccessReader {
 public:
  // Keeps only a view, so the bytes passed in must outlive the reader.
  explicit StrictReader(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t Size() override { return bytes_.size(); }
  void ReadAt(std::uint64_t offset, char* data, std::size_t size) override {
    // The offset is checked first so that the subtraction cannot wrap; adding offset and size
    // instead could overflow for huge values and let a bad read through.
    if (offset > bytes_.size() || size > bytes_.size() - offset) {
      // Recorded before the throw, so the test fails even if a decoder catches the exception.
      ADD_FAILURE() << "read of " << size << " bytes at " << offset << " outside " << bytes_.size();
      throw std::logic_error("read outside the data");
    }
    std::copy_n(bytes_.data() + offset, size, data);
  }

 private:
  std::string_view bytes_;
};

// The caller owns the sink, so what was written before a throw can still be examined.
std::string Apply(std::string_view source, std::string_view patch, std::uint64_t size, StringSink& sink) {
  StrictReader sourceReader(source);
  StrictReader patchReader(patch);
  ApplyPatch(sourceReader, patchReader, size, sink);
  return sink.bytes;
}

std::string Gunzip(std::string_view packed, std::uint64_t size, StringSink& sink) {
  StrictReader reader(packed);
  InflateGzip(reader, size, sink);
  return sink.bytes;
}

// Raw deflate made of stored blocks: no compression, so that any stream content can be written here.
std::string Stored(std::string_view data) {
  std::string out;
  // A do loop, so that empty data still gives one final block, 01 00 00 FF FF, instead of no
  // stream at all.
  do {
    // A stored block's length field has 16 bits. 70000 bytes become a block of 65535 and a final
    // one of 4465.
    const std::size_t part = std::min<std::size_t>(data.size(), 65535);
    // The lowest bit marks the last block and the two type bits stay 0 for stored; the rest of the
    // byte is padding.
    out += static_cast<char>(part == data.size() ? 1 : 0);
    // The length and then its complement, each low byte first, as deflate requires.
    for (const std::size_t value : {part, part ^ 0xFFFF}) {
      out += static_cast<char>(value & 0xFF);
      out += static_cast<char>((value >> 8) & 0xFF);
    }
    out.append(data.substr(0, part));
    data.remove_prefix(part);
  } while (!data.empty());
  return out;
}

// Writes control records of three numbers: bytes to copy, bytes to insert, and a signed seek in
// the source. Only the third may be negative, so only it is zigzag coded. The run streams hold
// plain counts and pass false.
std::string Numbers(std::initializer_list<std::int64_t> values, bool zigzagLast = true) {
  std::string out;
  std::size_t i = 0;
  for (const std::int64_t value : values) {
    const bool seek = zigzagLast && i % 3 == 2;
    patch_format::PutNumber(out, seek ? patch_format::ZigZag(value) : static_cast<std::uint64_t>(value));
    ++i;
  }
  return out;
}

struct Parts {
  // Matches the ten digits of kSource, so most tests need not set it.
  std::uint64_t sourceSize = 10;
  std::uint64_t targetSize = 0;
  std::string control, same, changed, bytes, extra;
};

// Packs the sizes and the five streams in their fixed order. The stream sizes in the header follow
// from the contents, so a changed part is still wrapped correctly.
std::string Build(const Parts& parts) {
  return patch_format::Pack(parts.sourceSize, parts.targetSize,
                            {Stored(parts.control), Stored(parts.same), Stored(parts.changed),
                             Stored(parts.bytes), Stored(parts.extra)});
}

constexpr char kSource[] = "0123456789";

TEST(PatchApplyTest, FixturesMakeTheirTargets) {
  for (const auto& fixture : fixtures::kPatchFixtures) {
    SCOPED_TRACE(fixture.name);
    StringSink patched, inflated;
    EXPECT_EQ(Apply(fixture.source, fixture.patch, fixture.target.size(), patched), fixture.target);
    EXPECT_EQ(Gunzip(fixture.gzip, fixture.target.size(), inflated), fixture.target);
  }
}

// The seek counts from where the copy ended: 3 bytes copied and a seek of 2 lead to 5, then 2
// copied and a seek of 1 lead to 8.
TEST(PatchApplyTest, RecordsCopyChangeInsertAndSeek) {
  Parts parts;
  parts.targetSize = 8;
  // "012" with its middle byte raised by one, then "XY"; on from 5: "56"; on from 8: "8".
  parts.control = Numbers({3, 2, 2, 2, 0, 1, 1, 0, 0});
  // The runs say one copied byte stays and the next one changes, by adding 1: '1' becomes '2'.
  // Copied bytes after the last run stay as they are.
  parts.same = Numbers({1}, false);
  parts.changed = Numbers({1}, false);
  parts.bytes = "\x01";
  parts.extra = "XY";
  StringSink sink;
  EXPECT_EQ(Apply(kSource, Build(parts), 8, sink), "022XY568");
}

struct Refusal {
  const char* name;
  std::string patch;
  // The defaults fit the patch from Valid(), so a row names only what it makes wrong.
  std::string source = kSource;
  std::uint64_t targetSize = 4;
};

Parts Valid() {  // "01XY": two bytes copied, two inserted
  Parts parts;
  parts.targetSize = 4;
  parts.control = Numbers({2, 2, 0});
  parts.extra = "XY";
  return parts;
}

// Applies the change before packing, so that the header agrees with the altered streams and the
// refusal has to come from their contents.
template <typename Change>
std::string ValidWith(Change change) {
  Parts parts = Valid();
  change(parts);
  return Build(parts);
}

// Shows that the base of the table below is accepted; otherwise its rows could be refused for a
// reason they all share.
TEST(PatchApplyTest, ValidTableBaseApplies) {
  StringSink sink;
  EXPECT_EQ(Apply(kSource, Build(Valid()), 4, sink), "01XY");
}

TEST(PatchApplyTest, RefusesDamagedAndHostilePatches) {
  const std::string valid = Build(Valid());
  std::string badMagic = valid;
  badMagic[0] = 'X';
  std::string cutStream = valid;  // the extra stream one byte short, the header saying so
  cutStream.pop_back();
  // The fifth 8-byte stream size starts at 24 + 32 = 56. The stream is 1 + 4 + 2 = 7 bytes long,
  // so its low byte drops to 6 without a borrow.
  cutStream[24 + 8 * 4] = static_cast<char>(cutStream[24 + 8 * 4] - 1);
  const std::string huge(11, '\xFF');
  const Refusal refusals[] = {
      {"empty patch", ""},
      {"header cut short", valid.substr(0, patch_format::kHeaderSize - 1)},
      {"bad magic", badMagic},
      {"source of another size", valid, "012345678"},
      {"listed size differs", valid, kSource, 5},
      {"streams reach past the end", valid.substr(0, valid.size() - 1)},
      {"stream ends early", cutStream},
      {"byte after the streams", valid + "!"},
      {"damaged stream", patch_format::Pack(10, 4, {"\x07", Stored(""), Stored(""), Stored(""), Stored("")})},
      {"copy past the source's end", ValidWith([](Parts& p) {
         p.control = Numbers({11, 0, 0});
       })},
      {"copy after a seek to the end", ValidWith([](Parts& p) {
         // The seek itself lands exactly on the end, 0 + 10; it is the one-byte copy from there
         // that has nothing to read.
         p.control = Numbers({0, 1, 10, 1, 1, 0});
       })},
      {"seek before the start", ValidWith([](Parts& p) {
         // After one copied byte the position is 1, and 1 - 2 falls before the source.
         p.control = Numbers({1, 0, -2, 1, 2, 0});
       })},
      {"seek past the end", ValidWith([](Parts& p) {
         // 1 + 10 = 11, one beyond the end of the ten-byte source.
         p.control = Numbers({1, 0, 10, 1, 2, 0});
       })},
      {"seek by the most negative number", ValidWith([](Parts& p) {
         // This value has no positive counterpart in 64 bits, so a check that negates the seek
         // would overflow.
         p.control = Numbers({0, 1, INT64_MIN, 2, 1, 0});
       })},
      {"copy writes past the size", ValidWith([](Parts& p) {
         // Five bytes are there in the source, so only the target size of 4 forbids the copy.
         p.control = Numbers({5, 0, 0});
       })},
      {"insert writes past the size", ValidWith([](Parts& p) {
         p.control = Numbers({2, 3, 0});
         // Supplies all three bytes asked for, leaving 2 + 3 = 5 against a size of 4 as the fault.
         p.extra = "XYZ";
       })},
      {"makes less than the size", ValidWith([](Parts& p) {
         p.control = Numbers({2, 1, 0});
       })},
      {"records after the end", ValidWith([](Parts& p) {
         // The first record already fills the four bytes; a record after that is refused even
         // though it writes nothing.
         p.control += Numbers({0, 0, 1});
       })},
      {"extra bytes left over", ValidWith([](Parts& p) { p.extra = "XYZ"; })},
      {"runs left over", ValidWith([](Parts& p) {
         // Three unchanged bytes are announced but only two are copied, so the runs outlast the
         // records.
         p.same = Numbers({3}, false);
         p.changed = Numbers({1}, false);
         p.bytes = "\x01";
       })},
      {"an empty run", ValidWith([](Parts& p) {
         p.same = Numbers({0}, false);
         p.changed = Numbers({0}, false);
       })},
      {"changed bytes missing", ValidWith([](Parts& p) {
         // Two changed bytes are announced and one is supplied.
         p.same = Numbers({0}, false);
         p.changed = Numbers({2}, false);
         p.bytes = "\x01";
       })},
      {"two empty records in a row", ValidWith([](Parts& p) {
         // The last record alone would complete the target with two copied and two inserted bytes,
         // so the pair of empty ones before it is what gets refused.
         p.control = Numbers({0, 0, 1, 0, 0, 1, 2, 2, 0});
       })},
      {"a number of eleven bytes", ValidWith([&huge](Parts& p) {
         p.control = huge + Numbers({2, 0});
       })},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    StringSink sink;
    EXPECT_THROW(Apply(refusal.source, refusal.patch, refusal.targetSize, sink), CorruptDataError);
    // Output may already have been written when the damage is found, but no more than the listed
    // size.
    EXPECT_LE(sink.bytes.size(), refusal.targetSize);
  }
}

TEST(PatchApplyTest, EmptySourceAndEmptyTarget) {
  Parts parts;
  // Every stream is then an empty stored block, and with no byte to make, no control record is
  // needed.
  parts.sourceSize = 0;
  StringSink sink;
  EXPECT_EQ(Apply("", Build(parts), 0, sink), "");
}

TEST(PatchApplyTest, LargeRecordsCrossTheDecodersBuffers) {
  // 300 KiB: the source copied whole with every 1000th byte changed, then 100 KiB inserted; every stream
  // spans several stored blocks and the decoder's chunks.
  std::string source(300 * 1024, '\0');
  // The shifted term changes every 512 bytes. Without it the pattern would repeat every 256 bytes
  // and a chunk read from a wrong offset could look right.
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>((i * 7) ^ (i >> 9));
  Parts parts;
  parts.sourceSize = source.size();
  parts.targetSize = source.size() + 100 * 1024;
  // The final seek goes back by the full source size, from the end to 0, which is still within the
  // source.
  parts.control = Numbers(
      {static_cast<std::int64_t>(source.size()), 100 * 1024, -static_cast<std::int64_t>(source.size())});
  std::string expected = source;
  for (std::size_t i = 0; i < source.size(); i += 1000) {
    // Byte 0 changes at once, hence a first run of 0. Then 999 bytes stay, 1 to 999, and byte 1000
    // changes, and so on.
    patch_format::PutNumber(parts.same, i == 0 ? 0 : 999);
    patch_format::PutNumber(parts.changed, 1);
    parts.bytes += '\x05';
    expected[i] = static_cast<char>(expected[i] + 5);
  }
  parts.extra.assign(100 * 1024, 'e');
  expected += parts.extra;
  StringSink sink;
  EXPECT_EQ(Apply(source, Build(parts), parts.targetSize, sink), expected);
}

TEST(InflateTest, StoredBlocksOneAfterAnother) {
  // Each block's bytes are copied straight from the input: the bit reader must not keep any of them.
  std::string stream;
  const std::string pieces[] = {"the first stored block", "a second one, longer than eight bytes", "last"};
  for (const std::string& piece : pieces) {
    const std::string block = Stored(piece);
    // Stored() marks each piece as final; its first byte is replaced so that only the last block
    // carries the mark.
    stream += static_cast<char>(&piece == &pieces[2] ? 1 : 0);
    stream += block.substr(1);
  }
  StrictReader reader(stream);
  Inflater inflater(reader, 0, stream.size());
  std::string out(200, '\0');
  // The buffer is larger than the 63 bytes of the pieces, so one Read has to cross all three
  // blocks and return the shorter count.
  out.resize(inflater.Read(out.data(), out.size()));
  EXPECT_EQ(out, pieces[0] + pieces[1] + pieces[2]);
  EXPECT_TRUE(inflater.AtEnd());
}

TEST(InflateTest, RefusesDamagedCompressedCopies) {
  const auto& fixture = fixtures::kPatchFixtures[0];
  const std::string gz(fixture.gzip);
  const std::uint64_t size = fixture.target.size();
  std::string notGzip = gz;
  // The second of the two bytes that identify gzip.
  notGzip[1] = 0;
  std::string otherSize = gz;
  // The trailer's last four bytes hold the unpacked size, low byte first.
  otherSize[otherSize.size() - 4] = static_cast<char>(otherSize[otherSize.size() - 4] + 1);
  // A member whose listed size is right but which holds a stored block with a bad complement.
  std::string badStored =
      gz.substr(0, 10) + std::string("\x01\x02\x00\x00\x00", 5) + "ab" + gz.substr(gz.size() - 8);
  // A match whose distance reaches before the start.
  std::string tooFarBack = gz.substr(0, 10) + std::string("\x03\x02\x00", 3) + gz.substr(gz.size() - 8);
  // In badStored the length is 2, whose complement would be FFFD, not 0000. In tooFarBack the
  // bits, lowest first, give a final block with fixed codes, then 0000001 for a match of length 3
  // and 00000 for distance 1, before any byte was put out. Most rows keep the real trailer, so the
  // size it lists still agrees and the fault lies in the data.
  const struct {
    const char* name;
    std::string packed;
    std::uint64_t size;
  } refusals[] = {
      {"empty", "", size},
      {"not gzip", notGzip, size},
      {"size differs from its trailer", otherSize, size},
      {"listed size differs", gz, size + 1},
      {"cut short", gz.substr(0, gz.size() / 2) + gz.substr(gz.size() - 8), size},
      {"data after the member", gz.substr(0, gz.size() - 8) + "x" + gz.substr(gz.size() - 8), size},
      {"bad stored block", badStored, size},
      {"distance before the start", tooFarBack, size},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    StringSink sink;
    EXPECT_THROW(Gunzip(refusal.packed, refusal.size, sink), CorruptDataError);
    EXPECT_LE(sink.bytes.size(), refusal.size);
  }
}

TEST(InflateTest, ReadsTheNameThatGzipWrites) {
  // As gzip writes it without -n: the original name after the header.
  const auto& fixture = fixtures::kPatchFixtures[0];
  std::string named(fixture.gzip);
  // The header flag that says a file name follows.
  named[3] = 8;
  // The name goes right after the ten fixed header bytes. The count 9 includes the closing zero,
  // which a plain literal would drop and which ends the name for the decoder.
  named.insert(10, std::string("file.txt\0", 9));
  StringSink sink;
  EXPECT_EQ(Gunzip(named, fixture.target.size(), sink), fixture.target);
}

}  // namespace
}  // namespace updater
