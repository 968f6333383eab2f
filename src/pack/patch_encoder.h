// Makes the two smaller forms of a release file: a patch from an earlier version (see patch_format.h) and a
// compressed copy (a gzip member, as `gzip -9 -n` writes it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

// The three streams of a patch before they are deflated; exposed so that their sizes can be measured.
struct PatchStreams {
  std::string control;
  std::string difference;
  std::string extra;
};

// Finds, for the new version, the runs that an earlier one already has (the source's suffix array), and
// writes them as control records with byte differences. Sources of 2 GiB or more are refused.
PatchStreams DiffStreams(std::string_view source, std::string_view target);

// The patch file: header and the three streams, deflated.
std::string PackPatch(const PatchStreams& streams, std::uint64_t sourceSize, std::uint64_t targetSize);

inline std::string MakePatch(std::string_view source, std::string_view target) {
  return PackPatch(DiffStreams(source, target), source.size(), target.size());
}

// A patch of the executable kind (patch_format.h) when both files are PE files of one kind, made with the
// help of the plain diff's streams; nothing otherwise.
std::optional<std::string> MakeExePatch(std::string_view source, std::string_view target,
                                        const PatchStreams& plain);

// The patches worth trying, smallest first: the plain one, and the executable's one where it can be made.
std::vector<std::string> MakePatches(std::string_view source, std::string_view target);

// Raw deflate at zlib's highest level.
std::string Deflate(std::string_view data);
// A gzip member (no name, no time) of the data, at zlib's highest level.
std::string Gzip(std::string_view data);

}  // namespace updater
