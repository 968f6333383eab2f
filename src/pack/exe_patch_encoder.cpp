// The encoder of executables' patches: where the new version put what the old one had comes from a plain
// diff's matches, as shifts of RVAs; the old file is rewritten through them (bytes/exe_transform.h) and the
// new file diffed against that.
#include <algorithm>

#include "base/memory_reader.h"
#include "bytes/exe_transform.h"
#include "bytes/patch_format.h"
#include "patch_encoder.h"

namespace updater {
namespace {

using exe_transform::Image;
using exe_transform::Section;
using exe_transform::Shift;

// Shorter matches are as often chance as moved code.
constexpr std::int64_t kShortestMatch = 24;

struct Match {
  std::int64_t source, target, length;
};

// The runs of target that a patch's control records take from the source.
std::vector<Match> MatchesOf(std::string_view control) {
  std::vector<Match> matches;
  std::int64_t source = 0, target = 0;
  const auto number = [&] {
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
      const auto byte = static_cast<unsigned char>(control.front());
      control.remove_prefix(1);
      value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return value;
    }
  };
  while (!control.empty()) {
    const auto add = static_cast<std::int64_t>(number());
    const auto insert = static_cast<std::int64_t>(number());
    const std::int64_t seek = patch_format::UnZigZag(number());
    if (add >= kShortestMatch) matches.push_back({source, target, add});
    target += add + insert;
    source += add + seek;
  }
  return matches;
}

// The first byte at or after offset that a section holds, as that section and the distance to it.
std::int64_t ToSection(const Image& image, std::int64_t offset, const Section*& section) {
  section = image.SectionAt(static_cast<std::uint64_t>(offset));
  if (section != nullptr) return 0;
  std::int64_t next = INT64_MAX;
  for (const Section& s : image.sections) {
    if (s.rawSize > 0 && s.fileOffset > offset) next = std::min<std::int64_t>(next, s.fileOffset - offset);
  }
  return next;
}

struct Piece {
  std::uint32_t from;
  std::int64_t length, delta;
};

// Each match cut where a section of either file ends, as old RVAs and how far the new file moved them.
std::vector<Piece> PiecesOf(const Image& before, const Image& after, const std::vector<Match>& matches) {
  std::vector<Piece> pieces;
  for (const Match& match : matches) {
    for (std::int64_t at = 0; at < match.length;) {
      const Section* from = nullptr;
      const Section* to = nullptr;
      const std::int64_t skip =
          std::max(ToSection(before, match.source + at, from), ToSection(after, match.target + at, to));
      if (skip > 0) {
        at = skip >= match.length - at ? match.length : at + skip;
        continue;
      }
      const std::int64_t source = match.source + at, target = match.target + at;
      const std::int64_t run =
          std::min({match.length - at, std::int64_t{from->fileOffset} + from->rawSize - source,
                    std::int64_t{to->fileOffset} + to->rawSize - target});
      const std::int64_t oldRva = from->rva + (source - from->fileOffset);
      const std::int64_t newRva = to->rva + (target - to->fileOffset);
      pieces.push_back({static_cast<std::uint32_t>(oldRva), run, newRva - oldRva});
      at += run;
    }
  }
  return pieces;
}

// Shifts where the delta changes, each piece cut to what the pieces before it leave.
std::vector<Shift> ShiftsOf(std::vector<Piece> pieces) {
  std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.from < b.from; });
  std::vector<Shift> shifts;
  std::int64_t end = 0, delta = 0;
  for (Piece piece : pieces) {
    if (piece.from < end) {  // matches overlap by a few bytes where their edges were guessed
      piece.length -= end - piece.from;
      if (piece.length <= 0) continue;
      piece.from = static_cast<std::uint32_t>(end);
    }
    end = piece.from + piece.length;
    if (piece.delta == delta) continue;
    shifts.push_back({piece.from, piece.delta});
    delta = piece.delta;
  }
  return shifts;
}

std::string Transformed(std::string_view source, const Image& image, const exe_transform::AddressMap& map) {
  MemoryReader reader(source);
  exe_transform::TransformedReader transformed(reader, image, map);
  std::string out(source.size(), '\0');
  transformed.ReadAt(0, out.data(), out.size());
  return out;
}

}  // namespace

std::optional<std::string> MakeExePatch(std::string_view source, std::string_view target,
                                        const PatchStreams& plain) {
  MemoryReader sourceReader(source), targetReader(target);
  const std::optional<Image> before = exe_transform::ReadImage(sourceReader);
  const std::optional<Image> after = exe_transform::ReadImage(targetReader);
  if (!before || !after || before->is64 != after->is64) return std::nullopt;
  // The plain diff's matches say where code went; a diff against the transformed file says it better, as its
  // moved addresses no longer break the matches.
  std::vector<Match> matches = MatchesOf(plain.control);
  std::string transformed;
  exe_transform::AddressMap map;
  for (int round = 0; round < 2; ++round) {
    std::vector<Shift> shifts = ShiftsOf(PiecesOf(*before, *after, matches));
    if (shifts.size() > exe_transform::kMaxShifts) return std::nullopt;
    map = exe_transform::AddressMap(std::move(shifts), after->base);
    transformed = Transformed(source, *before, map);
    if (round == 0) matches = MatchesOf(DiffStreams(transformed, target).control);
  }
  const std::string table = exe_transform::WriteMap(map);
  std::string out(patch_format::kExeMagic, sizeof patch_format::kExeMagic);
  patch_format::PutUint64(out, table.size());
  out += table;
  out += MakePatch(transformed, target);
  return out;
}

std::vector<std::string> MakePatches(std::string_view source, std::string_view target) {
  const PatchStreams plain = DiffStreams(source, target);
  std::vector<std::string> patches{PackPatch(plain, source.size(), target.size())};
  if (std::optional<std::string> exe = MakeExePatch(source, target, plain))
    patches.push_back(std::move(*exe));
  std::stable_sort(patches.begin(), patches.end(),
                   [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
  return patches;
}

}  // namespace updater
