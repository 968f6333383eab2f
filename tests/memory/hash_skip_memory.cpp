// hash_skip_memory PATH SIZE,SHA256: decides, as the update run does, whether the installed copy at PATH is
// already the listed file, and prints the answer with the process's peak memory before and after, from the
// process's own counters:  "matches=yes peak_before_kib=N peak_after_kib=M".
// Windows: the Win32 System port (FileMatches) and GetProcessMemoryInfo; Linux: the POSIX reader (the size,
// then ContentMatches, as FileMatches does) and VmHWM of /proc/self/status (getrusage would carry the peak of
// the process that started this one across exec).
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "bytes/crypto.h"
#include "bytes/file_hashes.h"

#ifdef _WIN32
#include "win32.h"
// (after windows.h)
#include <psapi.h>

#include "win32_system.h"
#else
#include <sys/stat.h>

#include <fstream>

#include "posix_files.h"
#endif

namespace {

std::uint64_t PeakKib() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.PeakWorkingSetSize / 1024;
#else
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6));
  }
  return 0;
#endif
}

bool InstalledCopyMatches(updater::Crypto& crypto, const std::string& path,
                          const updater::ListedFile& listed) {
#ifdef _WIN32
  updater::win::Win32System system;
  return updater::FileMatches(system, crypto, path, listed);
#else
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || static_cast<std::uint64_t>(status.st_size) != listed.size) {
    return false;
  }
  const auto reader = updater::OpenPosixForReading(path);
  return reader && updater::ContentMatches(*reader, crypto, listed);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  const auto listed = argc == 3 ? updater::ParseListedFile(argv[2]) : std::nullopt;
  if (!listed) {
    std::fputs("usage: hash_skip_memory PATH SIZE,SHA256\n", stderr);
    return 2;
  }
  try {
    const auto crypto = updater::NewSystemCrypto();
    const std::uint64_t before = PeakKib();
    const bool matches = InstalledCopyMatches(*crypto, argv[1], *listed);
    const std::uint64_t after = PeakKib();
    std::printf("matches=%s peak_before_kib=%llu peak_after_kib=%llu\n", matches ? "yes" : "no",
                static_cast<unsigned long long>(before), static_cast<unsigned long long>(after));
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "hash_skip_memory: %s\n", failure.what());
    return 1;
  }
  return 0;
}
