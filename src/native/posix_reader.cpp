// pread behind PosixFileReader; the size is taken once, when the file is opened.
#include "posix_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/errors.h"

namespace updater {

// Opens a file once, then serves reads at any offset with pread, which keeps no file position
// between calls; the descriptor stays open until the destructor closes it.
PosixFileReader::PosixFileReader(const std::string& path) : path_(path) {
  descriptor_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor_ < 0) throw SystemError("Cannot open " + path + ": " + std::strerror(errno));
  struct stat status {};
  if (fstat(descriptor_, &status) != 0) {
    // close may overwrite errno, so the fstat error is saved first. A constructor that throws runs
    // no destructor, hence the close here.
    const int error = errno;
    close(descriptor_);
    throw SystemError("Cannot read " + path + ": " + std::strerror(error));
  }
  size_ = static_cast<std::uint64_t>(status.st_size);
}

PosixFileReader::~PosixFileReader() {
  close(descriptor_);
}

void PosixFileReader::ReadAt(std::uint64_t offset, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t got = pread(descriptor_, data, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    // Zero means the file ended before size bytes came; a short read merely loops for the rest.
    if (got <= 0)
      throw SystemError("Cannot read " + path_ +
                        (got < 0 ? std::string(": ") + std::strerror(errno) : ": it ends early"));
    data += got;
    size -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
}

}  // namespace updater
