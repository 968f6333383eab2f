// Times ApplyPatch under Windows: the source and the patch read into memory first, the output counted and
// kept in memory (or dropped), so that only the decoder is measured. Prints "SECONDS" on success; with
// OUTPUT, writes what it made there afterwards, for the caller to compare with the target.
//
//   patch_apply_timer SOURCE PATCH TARGET_SIZE [OUTPUT]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "base/memory_reader.h"
#include "base/sinks.h"
#include "bytes/patch_apply.h"

namespace {

std::string ReadWhole(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

class CountingSink : public updater::ByteSink {
 public:
  void Write(const char*, std::size_t size) override { written += size; }
  std::uint64_t written = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 2;
  const std::string source = ReadWhole(argv[1]);
  const std::string patch = ReadWhole(argv[2]);
  const std::uint64_t size = std::strtoull(argv[3], nullptr, 10);
  updater::MemoryReader sourceReader(source);
  updater::MemoryReader patchReader(patch);
  CountingSink counted;
  updater::StringSink kept;
  updater::ByteSink& sink = argc == 5 ? static_cast<updater::ByteSink&>(kept) : counted;
  const auto start = std::chrono::steady_clock::now();
  try {
    updater::ApplyPatch(sourceReader, patchReader, size, sink);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (argc == 5) {
    std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
    out.write(kept.bytes.data(), static_cast<std::streamsize>(kept.bytes.size()));
    if (!out) return 1;
  }
  std::printf("%.6f\n", seconds);
  return (argc == 5 ? kept.bytes.size() : counted.written) == size ? 0 : 1;
}
