// update-patch: makes and applies the smaller forms of a release file by hand, for measuring them and for
// looking into one: a patch from an earlier version, and a compressed copy.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "base/sinks.h"
#include "bytes/inflate.h"
#include "bytes/patch_apply.h"
#include "bytes/patch_format.h"
#include "patch_encoder.h"
#include "posix_files.h"
#include "posix_reader.h"

namespace {

constexpr char kUsage[] =
    "usage:\n"
    "  update-patch make OLD NEW PATCH [--streams]   a patch that makes NEW from OLD\n"
    "  update-patch apply OLD PATCH OUT [--time]      OUT made from OLD by PATCH (OUT \"-\": dropped)\n"
    "  update-patch gzip FILE OUT                     a compressed copy of FILE\n"
    "  update-patch gunzip FILE OUT SIZE              FILE inflated; it must make SIZE bytes\n";

// An empty file gives an empty string: inserting its buffer sets the string stream's failbit, but
// str() still returns what was gathered.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

// Commit comes last, so a Write that throws leaves the replacement uncommitted.
void WriteWhole(const std::string& path, const std::string& bytes) {
  auto out = updater::BeginPosixReplace(path);
  out->Write(bytes.data(), bytes.size());
  out->Commit();
}

// The size the patch says it makes, from the plain patch's header (inside an executable's one); 0 when the
// patch is too short to say, which the decoder then refuses.
std::uint64_t TargetSizeOf(updater::RandomAccessReader& patch) {
  namespace format = updater::patch_format;
  unsigned char header[format::kHeaderSize] = {};
  std::uint64_t at = 0;
  if (patch.Size() >= format::kExeHeaderSize) {
    patch.ReadAt(0, reinterpret_cast<char*>(header), format::kExeHeaderSize);
    if (std::memcmp(header, format::kExeMagic, sizeof format::kExeMagic) == 0) {
      // The plain patch follows the executable header and its table: a 100-byte table puts it at
      // kExeHeaderSize + 100. The length comes from the file, so it is capped at the patch's size;
      // one near the top of 64 bits would otherwise wrap the sum to a small offset that passes the
      // check below.
      at = format::kExeHeaderSize + std::min(format::GetUint64(&header[8]), patch.Size());
    }
  }
  // The sizes are unsigned, so the first test must come before the subtraction, which a patch
  // shorter than the header would wrap to a huge number. A capped table length also ends here, as
  // it puts the offset past the end.
  if (patch.Size() < sizeof header || at > patch.Size() - sizeof header) return 0;
  patch.ReadAt(at, reinterpret_cast<char*>(header), sizeof header);
  return format::GetUint64(&header[16]);
}

// A command is chosen by its name and argument count together, so a known one with a missing or
// extra argument falls through to the usage text and exit code 2. Failures after that are thrown,
// and main turns them into 1.
int Run(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  const auto seconds = [](auto start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  if (command == "make" && (argc == 5 || (argc == 6 && std::string(argv[5]) == "--streams"))) {
    const std::string source = ReadWhole(argv[2]);
    const std::string target = ReadWhole(argv[3]);
    if (argc == 5) {  // the smallest patch the encoder can make, as update-pack keeps it
      // MakePatches sorts by size and always holds the plain patch, so front() exists. On a tie
      // the plain one wins, as it went in first and the sort is stable.
      WriteWhole(argv[4], updater::MakePatches(source, target).front());
      return 0;
    }
    // Only the plain form is made here, even for executables, since the figures printed below
    // describe the streams of this one diff.
    const updater::PatchStreams streams = updater::DiffStreams(source, target);
    const std::string patch = updater::PackPatch(streams, source.size(), target.size());
    WriteWhole(argv[4], patch);
    {
      std::printf("control %zu -> %zu, difference %zu -> %zu, extra %zu -> %zu, patch %zu\n",
                  streams.control.size(), updater::Deflate(streams.control).size(), streams.difference.size(),
                  updater::Deflate(streams.difference).size(), streams.extra.size(),
                  updater::Deflate(streams.extra).size(), patch.size());
    }
    return 0;
  }
  if (command == "apply" && (argc == 5 || (argc == 6 && std::string(argv[5]) == "--time"))) {
    updater::PosixFileReader source(argv[2]);
    updater::PosixFileReader patch(argv[3]);
    const std::uint64_t size = TargetSizeOf(patch);
    // The decoder and the writes it makes, not the file's commit.
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    const auto report = [&] {
      if (argc != 6) return;
      std::printf("%llu bytes in %.6f s (%.6f s of CPU)\n", static_cast<unsigned long long>(size),
                  seconds(start), static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC);
    };
    if (std::string(argv[4]) == "-") {
      updater::DiscardSink dropped;  // the decoder's time alone
      updater::ApplyPatch(source, patch, size, dropped);
      report();
    } else {
      auto out = updater::BeginPosixReplace(argv[4]);
      updater::ApplyPatch(source, patch, size, *out);
      report();
      out->Commit();
    }
    return 0;
  }
  if (command == "gzip" && argc == 4) {
    WriteWhole(argv[3], updater::Gzip(ReadWhole(argv[2])));
    return 0;
  }
  if (command == "gunzip" && argc == 5) {
    updater::PosixFileReader packed(argv[2]);
    auto out = updater::BeginPosixReplace(argv[3]);
    const auto start = std::chrono::steady_clock::now();
    // A SIZE that is no number, or too large for the type, makes stoull throw, and the commit is
    // not reached. The time printed afterwards includes the commit, unlike apply's.
    updater::InflateGzip(packed, std::stoull(argv[4]), *out);
    out->Commit();
    std::printf("inflated in %.6f s\n", seconds(start));
    return 0;
  }
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "update-patch: %s\n", error.what());
    return 1;
  }
}
