// Times the encoder's suffix sort against libdivsufsort's on one file, and checks that both give the same
// array: `suffix_sort_timer FILE` prints "ours SECONDS divsufsort SECONDS".
#include <divsufsort.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "suffix_array.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  const std::vector<std::int32_t> ours = updater::SuffixArray(bytes);
  const auto sorted = Clock::now();
  std::vector<saidx_t> theirs(bytes.size());
  if (divsufsort(reinterpret_cast<const sauchar_t*>(bytes.data()), theirs.data(),
                 static_cast<saidx_t>(bytes.size())) != 0)
    return 1;
  const auto done = Clock::now();
  if (!std::equal(ours.begin(), ours.end(), theirs.begin(), theirs.end())) {
    std::fprintf(stderr, "the suffix arrays differ\n");
    return 1;
  }
  std::printf("ours %.3f divsufsort %.3f\n", std::chrono::duration<double>(sorted - started).count(),
              std::chrono::duration<double>(done - sorted).count());
}
