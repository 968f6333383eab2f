// The patch decoder. Every number read from the patch is checked against the source's and the result's
// sizes before it is used; the five streams are inflated side by side through small buffers.
#include "bytes/patch_apply.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "base/scratch_buffer.h"
#include "bytes/exe_transform.h"
#include "bytes/patch_format.h"

namespace updater {
namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kReadAhead = 4 * 1024;

// One deflated stream of the patch, read in order.
class StreamReader {
 public:
  StreamReader(RandomAccessReader& patch, std::uint64_t offset, std::uint64_t length)
      : inflater_(patch, offset, length) {}

  // Exactly size bytes, or CorruptDataError.
  void Read(char* data, std::size_t size) {
    if (inflater_.Read(data, size) != size) throw CorruptDataError("a patch stream ends early");
  }

  std::uint64_t ReadNumber() {
    std::uint64_t value = 0;
    for (int i = 0; i < patch_format::kMaxNumberBytes; ++i) {
      char byte = 0;
      Read(&byte, 1);
      const auto bits = static_cast<std::uint64_t>(static_cast<unsigned char>(byte) & 0x7F);
      if (i == patch_format::kMaxNumberBytes - 1 && bits > 1) break;
      value |= bits << (7 * i);
      if ((static_cast<unsigned char>(byte) & 0x80) == 0) return value;
    }
    throw CorruptDataError("a patch holds a number too large");
  }

  bool AtEnd() { return inflater_.AtEnd(); }

 private:
  Inflater inflater_;
};

// The difference as runs of zero bytes and changed bytes, expanded as it is read.
class DifferenceReader {
 public:
  DifferenceReader(StreamReader& same, StreamReader& changed, StreamReader& bytes)
      : same_(same), changed_(changed), bytes_(bytes) {}

  // Adds the next size bytes of the difference to data.
  void AddTo(unsigned char* data, std::size_t size) {
    while (size > 0) {
      if (zeros_ == 0 && changes_ == 0 && !runsEnded_) {
        if (same_.AtEnd()) {
          runsEnded_ = true;
        } else {
          zeros_ = same_.ReadNumber();
          changes_ = changed_.ReadNumber();
          if (changes_ == 0) throw CorruptDataError("a patch holds an empty run");
        }
      }
      if (runsEnded_) return;
      std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(zeros_, size));
      zeros_ -= part;
      if (part == 0) {
        part = static_cast<std::size_t>(std::min<std::uint64_t>({changes_, size, change_.size()}));
        bytes_.Read(change_.data(), part);
        for (std::size_t i = 0; i < part; ++i) {
          data[i] = static_cast<unsigned char>(data[i] + static_cast<unsigned char>(change_[i]));
        }
        changes_ -= part;
      }
      data += part;
      size -= part;
    }
  }

  // True when every run was used up, and nothing follows them.
  bool AtEnd() { return zeros_ == 0 && changes_ == 0 && same_.AtEnd() && changed_.AtEnd() && bytes_.AtEnd(); }

 private:
  StreamReader& same_;
  StreamReader& changed_;
  StreamReader& bytes_;
  ScratchBuffer<char> change_{4096};
  std::uint64_t zeros_ = 0;
  std::uint64_t changes_ = 0;
  bool runsEnded_ = false;
};

// The source read through a window of kChunk bytes: records mostly read on from where the last one ended,
// and a read of the file for each would cost more than applying them. A source that keeps what it read
// itself is read directly.
class SourceWindow {
 public:
  SourceWindow(RandomAccessReader& source, bool sourceKeepsReads)
      : source_(source), size_(source.Size()), window_(sourceKeepsReads ? 0 : kChunk) {}

  // [position, position + size) lies within the source: the caller has checked.
  void Read(std::uint64_t position, char* data, std::size_t size) {
    if (window_.size() == 0) {
      source_.ReadAt(position, data, size);
      return;
    }
    while (size > 0) {
      if (position < start_ || position >= start_ + length_) {
        // What is asked for and a little more, for the records that read on: a record after a seek is often
        // short, and a whole window for it would cost more than the record.
        start_ = position;
        length_ = static_cast<std::size_t>(
            std::min<std::uint64_t>(std::min(kChunk, size + kReadAhead), size_ - position));
        source_.ReadAt(start_, window_.data(), length_);
      }
      const auto offset = static_cast<std::size_t>(position - start_);
      const std::size_t part = std::min(size, length_ - offset);
      std::memcpy(data, window_.data() + offset, part);
      data += part;
      size -= part;
      position += part;
    }
  }

 private:
  RandomAccessReader& source_;
  std::uint64_t size_;
  ScratchBuffer<char> window_;
  std::uint64_t start_ = 0;
  std::size_t length_ = 0;
};

// The result gathered into kChunk pieces before it goes to the target.
class OutputBuffer {
 public:
  explicit OutputBuffer(ByteSink& target) : target_(target) {}
  // Room for up to size more bytes at Room(), made by Made().
  std::size_t Space(std::uint64_t size) {
    if (fill_ == buffer_.size()) Flush();
    return static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer_.size() - fill_));
  }
  char* Room() { return buffer_.data() + fill_; }
  void Made(std::size_t size) { fill_ += size; }
  void Flush() {
    if (fill_ > 0) target_.Write(buffer_.data(), fill_);
    fill_ = 0;
  }

 private:
  ByteSink& target_;
  ScratchBuffer<char> buffer_{kChunk};
  std::size_t fill_ = 0;
};

// The part of a patch from offset on: the plain patch inside an executable's.
class TailReader final : public RandomAccessReader {
 public:
  TailReader(RandomAccessReader& whole, std::uint64_t offset)
      : whole_(whole), offset_(offset), size_(whole.Size() - offset) {}
  std::uint64_t Size() override { return size_; }
  void ReadAt(std::uint64_t offset, char* data, std::size_t size) override {
    if (offset > size_ || size > size_ - offset) throw CorruptDataError("read past the end of data");
    whole_.ReadAt(offset_ + offset, data, size);
  }

 private:
  RandomAccessReader& whole_;
  std::uint64_t offset_;
  std::uint64_t size_;
};

void ApplyPlainPatch(RandomAccessReader& source, RandomAccessReader& patch, std::uint64_t targetSize,
                     ByteSink& target, bool sourceKeepsReads = false) {
  const std::uint64_t patchSize = patch.Size();
  if (patchSize < patch_format::kHeaderSize) throw CorruptDataError("a patch is shorter than its header");
  std::array<unsigned char, patch_format::kHeaderSize> header{};
  patch.ReadAt(0, reinterpret_cast<char*>(header.data()), header.size());
  if (std::memcmp(header.data(), patch_format::kMagic, sizeof patch_format::kMagic) != 0) {
    throw CorruptDataError("not a patch");
  }
  const std::uint64_t sourceSize = source.Size();
  if (patch_format::GetUint64(&header[8]) != sourceSize) {
    throw CorruptDataError("a patch made for a source of another size");
  }
  if (patch_format::GetUint64(&header[16]) != targetSize) {
    throw CorruptDataError("a patch makes a file of another size than listed");
  }
  std::array<std::uint64_t, patch_format::kStreams + 1> offsets{patch_format::kHeaderSize};
  for (std::size_t i = 0; i < patch_format::kStreams; ++i) {
    const std::uint64_t length = patch_format::GetUint64(&header[24 + 8 * i]);
    if (length > patchSize - offsets[i]) throw CorruptDataError("a patch's streams reach past its end");
    offsets[i + 1] = offsets[i] + length;
  }
  if (offsets.back() != patchSize) throw CorruptDataError("data follows a patch's streams");
  const auto stream = [&](std::size_t i) {
    return StreamReader(patch, offsets[i], offsets[i + 1] - offsets[i]);
  };
  StreamReader control = stream(patch_format::kControl);
  StreamReader same = stream(patch_format::kSame);
  StreamReader changed = stream(patch_format::kChanged);
  StreamReader bytes = stream(patch_format::kBytes);
  StreamReader extra = stream(patch_format::kExtra);
  DifferenceReader difference(same, changed, bytes);

  target.Reserve(static_cast<std::int64_t>(targetSize));
  SourceWindow from(source, sourceKeepsReads);
  OutputBuffer out(target);
  std::uint64_t position = 0;
  std::uint64_t written = 0;
  bool lastMadeNothing = false;
  while (written < targetSize) {
    const std::uint64_t add = control.ReadNumber();
    const std::uint64_t insert = control.ReadNumber();
    const std::int64_t seek = patch_format::UnZigZag(control.ReadNumber());
    // Records that make nothing come one at a time, so that the work stays in step with the output.
    if (add == 0 && insert == 0 && lastMadeNothing) throw CorruptDataError("a patch repeats empty records");
    lastMadeNothing = add == 0 && insert == 0;
    if (add > targetSize - written || insert > targetSize - written - add) {
      throw CorruptDataError("a patch writes past the file's size");
    }
    if (add > sourceSize - position) throw CorruptDataError("a patch reads outside its source");
    for (std::uint64_t left = add; left > 0;) {
      const std::size_t part = out.Space(left);
      from.Read(position, out.Room(), part);
      difference.AddTo(reinterpret_cast<unsigned char*>(out.Room()), part);
      out.Made(part);
      position += part;
      left -= part;
    }
    for (std::uint64_t left = insert; left > 0;) {
      const std::size_t part = out.Space(left);
      extra.Read(out.Room(), part);
      out.Made(part);
      left -= part;
    }
    written += add + insert;
    const std::uint64_t distance =
        seek < 0 ? static_cast<std::uint64_t>(-(seek + 1)) + 1 : static_cast<std::uint64_t>(seek);
    if (seek < 0 ? distance > position : distance > sourceSize - position) {
      throw CorruptDataError("a patch reads outside its source");
    }
    position = seek < 0 ? position - distance : position + distance;
  }
  if (!control.AtEnd() || !difference.AtEnd() || !extra.AtEnd()) {
    throw CorruptDataError("a patch holds more than the file it makes");
  }
  out.Flush();
}

// The address table read whole (it is bounded), the old file's layout read from it, and the plain patch
// applied to the old file seen through the transform.
void ApplyExePatch(RandomAccessReader& source, RandomAccessReader& patch, std::uint64_t targetSize,
                   ByteSink& target) {
  std::array<unsigned char, patch_format::kExeHeaderSize> header{};
  patch.ReadAt(0, reinterpret_cast<char*>(header.data()), header.size());
  const std::uint64_t length = patch_format::GetUint64(&header[8]);
  if (length > patch_format::kMaxAddressTable || length > patch.Size() - header.size()) {
    throw CorruptDataError("a patch's address table reaches past its end");
  }
  std::string table(static_cast<std::size_t>(length), '\0');
  patch.ReadAt(header.size(), table.data(), table.size());
  const exe_transform::AddressMap map = exe_transform::ParseMap(table);
  const std::optional<exe_transform::Image> image = exe_transform::ReadImage(source);
  if (!image) throw CorruptDataError("a patch made for an executable, from a file that is not one");
  exe_transform::TransformedReader transformed(source, *image, map);
  TailReader plain(patch, header.size() + length);
  ApplyPlainPatch(transformed, plain, targetSize, target, /*sourceKeepsReads=*/true);
}

}  // namespace

void ApplyPatch(RandomAccessReader& source, RandomAccessReader& patch, std::uint64_t targetSize,
                ByteSink& target) {
  std::array<char, sizeof patch_format::kExeMagic> magic{};
  if (patch.Size() >= patch_format::kExeHeaderSize) {
    patch.ReadAt(0, magic.data(), magic.size());
    if (std::memcmp(magic.data(), patch_format::kExeMagic, magic.size()) == 0) {
      ApplyExePatch(source, patch, targetSize, target);
      return;
    }
  }
  ApplyPlainPatch(source, patch, targetSize, target);
}

}  // namespace updater
