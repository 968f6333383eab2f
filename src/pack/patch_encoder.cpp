// The encoder of patches and compressed copies. The search follows bsdiff: a suffix array of the source
// (suffix_array.h) finds the longest match at each point of the target, and a match is extended forwards and
// backwards while at least half its bytes agree, so that code whose addresses moved becomes a run of mostly
// zero differences, which deflate then packs tightly.
#include "patch_encoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

#include "bytes/patch_format.h"
#include "suffix_array.h"

namespace updater {
namespace {

using Offset = std::int64_t;

Offset MatchLength(std::string_view a, std::string_view b) {
  const std::size_t limit = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i < limit && a[i] == b[i]) ++i;
  return static_cast<Offset>(i);
}

// The longest prefix of target that the source holds, by binary search over the suffix array.
Offset Search(const std::vector<std::int32_t>& suffixes, std::string_view source, std::string_view target,
              Offset& position) {
  std::size_t low = 0;
  std::size_t high = suffixes.size() - 1;
  while (high - low >= 2) {
    const std::size_t middle = low + (high - low) / 2;
    const std::string_view suffix = source.substr(static_cast<std::size_t>(suffixes[middle]));
    const std::size_t length = std::min(suffix.size(), target.size());
    if (std::memcmp(suffix.data(), target.data(), length) < 0) {
      low = middle;
    } else {
      high = middle;
    }
  }
  const Offset lowLength = MatchLength(source.substr(static_cast<std::size_t>(suffixes[low])), target);
  const Offset highLength = MatchLength(source.substr(static_cast<std::size_t>(suffixes[high])), target);
  if (lowLength > highLength) {
    position = suffixes[low];
    return lowLength;
  }
  position = suffixes[high];
  return highLength;
}

class StreamWriter {
 public:
  StreamWriter(std::string_view source, std::string_view target, PatchStreams& out)
      : source_(source), target_(target), out_(out) {}
  StreamWriter(const StreamWriter&) = delete;
  StreamWriter& operator=(const StreamWriter&) = delete;

  // Target [from, from+add) against source [sourceAt, ...), then target [from+add, to) as it is, then the
  // read position moves to nextSource.
  void Record(Offset from, Offset sourceAt, Offset add, Offset to, Offset nextSource) {
    for (Offset i = 0; i < add; ++i) {
      out_.difference += static_cast<char>(static_cast<unsigned char>(target_[At(from + i)]) -
                                           static_cast<unsigned char>(source_[At(sourceAt + i)]));
    }
    out_.extra.append(target_.substr(At(from + add), At(to - from - add)));
    const Offset seek = nextSource - (sourceAt + add);
    // The decoder takes no two records in a row that make nothing: such a record's move joins the one before.
    if (add == 0 && to == from && pending_) {
      pending_->seek += seek;
      return;
    }
    Flush();
    pending_ = Pending{add, to - from - add, seek};
  }

  void Flush() {
    if (!pending_) return;
    patch_format::PutNumber(out_.control, static_cast<std::uint64_t>(pending_->add));
    patch_format::PutNumber(out_.control, static_cast<std::uint64_t>(pending_->insert));
    patch_format::PutNumber(out_.control, patch_format::ZigZag(pending_->seek));
    pending_.reset();
  }

 private:
  struct Pending {
    Offset add, insert, seek;
  };
  static std::size_t At(Offset offset) { return static_cast<std::size_t>(offset); }
  std::string_view source_;
  std::string_view target_;
  PatchStreams& out_;
  std::optional<Pending> pending_;
};

std::string DeflateWith(std::string_view data, int windowBits) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("zlib cannot start a deflate stream");
  }
  // A gzip member names the system it was made on, and zlib built for Windows says NTFS: both tools say
  // Unix, so that their copies are the same bytes.
  gz_header header{};
  header.os = 3;
  if (windowBits > 15 && deflateSetHeader(&stream, &header) != Z_OK) {
    deflateEnd(&stream);
    throw std::runtime_error("zlib cannot start a deflate stream");
  }
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("zlib cannot deflate the data");
  return out;
}

}  // namespace

PatchStreams DiffStreams(std::string_view source, std::string_view target) {
  if (source.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) ||
      target.size() >= static_cast<std::size_t>(std::numeric_limits<std::uint32_t>::max())) {
    throw std::runtime_error("a file of 2 GiB or more cannot be patched");
  }
  PatchStreams out;
  StreamWriter writer(source, target, out);
  const auto sourceSize = static_cast<Offset>(source.size());
  const auto targetSize = static_cast<Offset>(target.size());
  if (sourceSize == 0) {
    if (targetSize > 0) writer.Record(0, 0, 0, targetSize, 0);
    writer.Flush();
    return out;
  }
  const std::vector<std::int32_t> suffixes = SuffixArray(source);
  const auto same = [&](Offset sourceAt, Offset targetAt) {
    return sourceAt >= 0 && sourceAt < sourceSize &&
           source[static_cast<std::size_t>(sourceAt)] == target[static_cast<std::size_t>(targetAt)];
  };

  Offset scan = 0, length = 0, position = 0, lastScan = 0, lastPosition = 0, lastOffset = 0;
  while (scan < targetSize) {
    Offset oldScore = 0;
    Offset scored = scan += length;
    for (; scan < targetSize; ++scan) {
      length = Search(suffixes, source, target.substr(static_cast<std::size_t>(scan)), position);
      for (; scored < scan + length; ++scored) {
        if (same(scored + lastOffset, scored)) ++oldScore;
      }
      if ((length == oldScore && length != 0) || length > oldScore + 8) break;
      if (same(scan + lastOffset, scan)) --oldScore;
    }
    if (length == oldScore && scan != targetSize) continue;

    // How far the last match reaches forwards and the new one backwards while half their bytes agree.
    Offset forward = 0;
    for (Offset i = 0, agree = 0, best = 0; lastScan + i < scan && lastPosition + i < sourceSize;) {
      if (same(lastPosition + i, lastScan + i)) ++agree;
      ++i;
      if (agree * 2 - i > best * 2 - forward) {
        best = agree;
        forward = i;
      }
    }
    Offset backward = 0;
    if (scan < targetSize) {
      for (Offset i = 1, agree = 0, best = 0; scan >= lastScan + i && position >= i; ++i) {
        if (same(position - i, scan - i)) ++agree;
        if (agree * 2 - i > best * 2 - backward) {
          best = agree;
          backward = i;
        }
      }
    }
    if (lastScan + forward > scan - backward) {  // the two overlap: split where the most bytes agree
      const Offset overlap = (lastScan + forward) - (scan - backward);
      Offset agree = 0, best = 0, split = 0;
      for (Offset i = 0; i < overlap; ++i) {
        if (same(lastPosition + forward - overlap + i, lastScan + forward - overlap + i)) ++agree;
        if (same(position - backward + i, scan - backward + i)) --agree;
        if (agree > best) {
          best = agree;
          split = i + 1;
        }
      }
      forward += split - overlap;
      backward -= split;
    }
    writer.Record(lastScan, lastPosition, forward, scan - backward, position - backward);
    lastScan = scan - backward;
    lastPosition = position - backward;
    lastOffset = position - scan;
  }
  writer.Flush();
  return out;
}

std::string PackPatch(const PatchStreams& streams, std::uint64_t sourceSize, std::uint64_t targetSize) {
  // The difference is mostly zero bytes with a few changed ones (moved addresses): as run lengths and the
  // changed bytes alone it deflates to about a tenth less than as it is.
  std::string same, changed, bytes;
  const std::string_view difference = streams.difference;
  for (std::size_t at = 0;;) {
    const std::size_t first = difference.find_first_not_of('\0', at);
    if (first == std::string_view::npos) break;
    std::size_t end = difference.find('\0', first);
    if (end == std::string_view::npos) end = difference.size();
    patch_format::PutNumber(same, first - at);
    patch_format::PutNumber(changed, end - first);
    bytes.append(difference.substr(first, end - first));
    at = end;
  }
  std::string packed[patch_format::kStreams];
  packed[patch_format::kControl] = Deflate(streams.control);
  packed[patch_format::kSame] = Deflate(same);
  packed[patch_format::kChanged] = Deflate(changed);
  packed[patch_format::kBytes] = Deflate(bytes);
  packed[patch_format::kExtra] = Deflate(streams.extra);
  return patch_format::Pack(sourceSize, targetSize, packed);
}

std::string Deflate(std::string_view data) {
  return DeflateWith(data, -15);
}
std::string Gzip(std::string_view data) {
  return DeflateWith(data, 16 + 15);
}

}  // namespace updater
