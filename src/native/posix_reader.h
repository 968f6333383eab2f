// A file read at any offset over POSIX, for applying patches to files on disk.
#pragma once

#include <string>

#include "bytes/patch_apply.h"

namespace updater {

class PosixFileReader : public RandomAccessReader {
 public:
  explicit PosixFileReader(const std::string& path);  // throws SystemError
  ~PosixFileReader() override;
  PosixFileReader(const PosixFileReader&) = delete;
  PosixFileReader& operator=(const PosixFileReader&) = delete;

  std::uint64_t Size() override { return size_; }
  void ReadAt(std::uint64_t offset, char* data, std::size_t size) override;

 private:
  std::string path_;
  int descriptor_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace updater
