/*
 * Writes and reads files through plain descriptors. Both replacements collect the content in a
 * second file and rename it over the target in Commit, so whoever opens the target finds the old
 * content or the new, not a mixture. They differ in what an abandoned run leaves: one deletes its
 * temporary file, the other keeps its partial file for a later run to extend. After Commit the
 * descriptor is closed, so neither may be written to again. Failures are thrown as SystemError,
 * except that a file which cannot be opened for reading gives a null pointer.
 */
#include "posix_files.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/errors.h"

namespace updater {

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
  throw SystemError(what + " " + path + ": " + std::strerror(error));
}

// write may take less than it was offered: of 10000 bytes it may accept 4096, and the next round
// offers the remaining 5904. A call interrupted by a signal is simply repeated.
void WriteAll(int fd, const std::string& path, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot write", path, errno);
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

// Until committed_ is set, the temporary file belongs to this object and the destructor removes
// it, also after a Commit that failed halfway.
class PosixFileReplacement : public FileReplacement {
 public:
  explicit PosixFileReplacement(std::string target) : target_(std::move(target)) {
    std::vector<char> name(target_.begin(), target_.end());
    // For the target "a.bin" this gives "a.bin.part-XXXXXX", and mkostemp replaces the X's in
    // place, hence the writable copy. sizeof counts the terminating zero, which mkostemp needs.
    // Staying in the target's folder matters because rename cannot cross file systems.
    const char suffix[] = ".part-XXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof suffix);
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) Fail("Cannot create a temporary file beside", target_, errno);
    temp_.assign(name.data());
    // mkostemp makes it private; give it the mode a newly created file would have.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
  }

  ~PosixFileReplacement() override {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(temp_.c_str());
  }

  PosixFileReplacement(const PosixFileReplacement&) = delete;
  PosixFileReplacement& operator=(const PosixFileReplacement&) = delete;

  void Write(const char* data, std::size_t size) override { WriteAll(fd_, temp_, data, size); }

  // Allocating the blocks at once spares the file system its per-page bookkeeping of delayed allocation
  // (about a tenth of the CPU time of a large download here). A failed download deletes the file, so its
  // size is never seen short of the body.
  void Reserve(std::int64_t size) override {
    // Reserving only saves work, so the result is ignored; where the file system cannot do it, the
    // writes allocate as they go.
    if (size > 0) static_cast<void>(::fallocate(fd_, 0, 0, static_cast<off_t>(size)));
  }

  void Commit() override {
    const int fd = fd_;
    // Given up before the close, whatever it returns: a second close in the destructor could hit a
    // descriptor that has since been given to another file.
    fd_ = -1;
    // close can report a write error that was held back, so it must succeed before the target is
    // replaced.
    if (::close(fd) != 0) Fail("Cannot write", temp_, errno);
    if (::rename(temp_.c_str(), target_.c_str()) != 0) Fail("Cannot replace", target_, errno);
    committed_ = true;
  }

 private:
  std::string target_;
  std::string temp_;
  int fd_ = -1;
  bool committed_ = false;
};

// The destructor closes the partial file but leaves it in place. size_ is the length of its
// content, counting what earlier runs wrote.
class PosixResumableReplacement : public ResumableReplacement {
 public:
  PosixResumableReplacement(std::string target, std::string partial)
      : target_(std::move(target)), partial_(std::move(partial)) {
    // There is no O_TRUNC, so earlier content stays, and O_APPEND puts each write at the end
    // without a seek.
    fd_ = ::open(partial_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd_ < 0) Fail("Cannot open", partial_, errno);
    struct stat status {};
    if (::fstat(fd_, &status) != 0) {
      // Saved first, because close may change errno.
      const int error = errno;
      ::close(fd_);
      Fail("Cannot ask the size of", partial_, error);
    }
    size_ = static_cast<std::uint64_t>(status.st_size);
  }

  ~PosixResumableReplacement() override {
    if (fd_ >= 0) ::close(fd_);
  }

  PosixResumableReplacement(const PosixResumableReplacement&) = delete;
  PosixResumableReplacement& operator=(const PosixResumableReplacement&) = delete;

  void Write(const char* data, std::size_t size) override {
    WriteAll(fd_, partial_, data, size);
    size_ += size;
  }

  // As PosixFileReplacement's, but the size the file shows stays what was written: a later run goes on
  // from there.
  void Reserve(std::int64_t size) override {
    // size is what is still to come, not the total: with 300 bytes present and size 700, the
    // blocks for bytes 300 to 999 are reserved.
    if (size > 0)
      static_cast<void>(
          ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(size_), static_cast<off_t>(size)));
  }

  std::uint64_t Size() override { return size_; }

  void StartOver() override {
    // No seek is needed afterwards: with O_APPEND the next write lands at the new end, which is 0.
    if (::ftruncate(fd_, 0) != 0) Fail("Cannot empty", partial_, errno);
    size_ = 0;
  }

  void Commit() override {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) Fail("Cannot write", partial_, errno);
    if (::rename(partial_.c_str(), target_.c_str()) != 0) Fail("Cannot replace", target_, errno);
  }

 private:
  std::string target_;
  std::string partial_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

class PosixFileReader : public FileReader {
 public:
  PosixFileReader(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixFileReader() override { ::close(fd_); }
  PosixFileReader(const PosixFileReader&) = delete;
  PosixFileReader& operator=(const PosixFileReader&) = delete;

  // Returns 0 at the end of the file, and may return less than size before it.
  std::size_t Read(char* data, std::size_t size) override {
    for (;;) {
      const ssize_t count = ::read(fd_, data, size);
      if (count >= 0) return static_cast<std::size_t>(count);
      if (errno != EINTR) Fail("Cannot read", path_, errno);
    }
  }

 private:
  int fd_;
  std::string path_;
};

}  // namespace

std::unique_ptr<FileReader> OpenPosixForReading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A missing file and a forbidden one look the same to the caller.
  if (fd < 0) return nullptr;
  return std::make_unique<PosixFileReader>(fd, path);
}

std::unique_ptr<FileReplacement> BeginPosixReplace(const std::string& path) {
  return std::make_unique<PosixFileReplacement>(path);
}

std::unique_ptr<ResumableReplacement> BeginPosixResumableReplace(const std::string& path,
                                                                 const std::string& partialPath) {
  return std::make_unique<PosixResumableReplacement>(path, partialPath);
}

}  // namespace updater
