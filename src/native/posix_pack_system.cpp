// The port of update-pack on POSIX systems: iconv for GBK, POSIX files, the terminal, and Wine for the run
// of a Windows program.
#include <fcntl.h>
#include <iconv.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "host_pack_system.h"

namespace updater::pack {
namespace {

namespace fs = std::filesystem;

// Converts the whole text or nothing: an invalid sequence, a character the target set lacks, or
// one cut off at the end gives nullopt.
std::optional<std::string> Convert(std::string_view text, const char* to, const char* from) {
  iconv_t converter = iconv_open(to, from);
  // iconv_open signals failure with -1 cast to a pointer, not with null.
  if (converter == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv cannot convert GBK");
  // Four bytes for each input byte, and four more: 3 bytes of input get 16. That is ample, since a
  // two-byte GBK character becomes three bytes of UTF-8, and the other direction does not grow.
  std::string out(text.size() * 4 + 4, '\0');
  // iconv wants a pointer to writable input, so it gets a copy.
  std::string in(text);
  char* inPtr = in.data();
  std::size_t inLeft = in.size();
  char* outPtr = out.data();
  std::size_t outLeft = out.size();
  const std::size_t result = iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(converter);
  if (result == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
  // outLeft is the part of the buffer iconv did not use.
  out.resize(out.size() - outLeft);
  return out;
}

std::string Reason() {
  return std::strerror(errno);
}

// The Wine loader: Debian keeps the 64-bit one off PATH.
std::optional<std::string> FindWine() {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "";
  // The name is the outer loop, so a wine64 in any folder of PATH wins over a wine in an earlier
  // one.
  for (const char* name : {"wine64", "wine"}) {
    std::size_t start = 0;
    while (start <= folders.size()) {
      // For "/a:/b" the rounds see positions 0 to 2, then 3 to 5. The last folder has no colon
      // after it, so find returns npos and min turns that into the length, 5; start then becomes 6
      // and the loop ends.
      const std::size_t end = std::min(folders.find(':', start), folders.size());
      const std::string candidate = folders.substr(start, end - start) + "/" + name;
      // end > start skips empty entries, which would otherwise be searched as the root folder.
      if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
      start = end + 1;
    }
  }
  if (::access("/usr/lib/wine/wine64", X_OK) == 0) return "/usr/lib/wine/wine64";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> HostPackSystem::ToGbk(std::string_view utf8) {
  return Convert(utf8, "GBK", "UTF-8");
}

std::optional<std::string> HostPackSystem::FromGbk(std::string_view gbk) {
  return Convert(gbk, "UTF-8", "GBK");
}

bool HostPackSystem::IsFolder(const std::string& path) {
  // With an error code the query does not throw: a path that is missing or cannot be examined is
  // simply not a folder. IsFile works the same way.
  std::error_code error;
  return fs::is_directory(path, error);
}

bool HostPackSystem::IsFile(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

std::vector<std::string> HostPackSystem::ListFiles(const std::string& folder) {
  std::vector<std::string> names;
  try {
    // Goes through all subfolders but lists only regular files, named relative to folder with
    // forward slashes. The order is the directory iterator's and is not sorted.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), folder).generic_string());
    }
  } catch (const fs::filesystem_error& error) {
    throw std::runtime_error("cannot list " + folder + ": " + error.code().message());
  }
  return names;
}

// The view given to piece is valid only during that call, since the next read overwrites the
// buffer.
void HostPackSystem::ReadPieces(const std::string& path, const std::function<void(std::string_view)>& piece) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // 1 << 20 is 1048576 bytes, so a file of 2.5 MiB arrives as two full pieces and one of half the
  // size.
  std::string buffer(1 << 20, '\0');
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The read that meets the end of the file fails although it may have delivered bytes, so the
    // count is used before the loop tests the stream again. An empty file yields no piece.
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got > 0) piece(std::string_view(buffer.data(), got));
  }
  // Only bad() marks a real read error here; reaching the end sets the fail bit as well.
  if (in.bad()) throw std::runtime_error("cannot read " + path);
}

void HostPackSystem::WriteWhole(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // One test covers opening, writing and flushing, because a stream that has failed stays failed.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

void HostPackSystem::CreatePrivate(const std::string& path, std::string_view bytes) {
  // O_EXCL refuses a path that already exists, so an earlier file is not overwritten, and the mode
  // keeps other users out from the moment the file exists.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + path + ": " + Reason());
  // The umask may have taken bits away, never added any; set the mode whatever it was.
  bool written = ::fchmod(fd, 0600) == 0;
  for (std::size_t done = 0; written && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing counts as a failure; otherwise the loop could run forever.
    written = n > 0;
    if (written) done += static_cast<std::size_t>(n);
  }
  // close stands first so that it runs even when writing has already failed.
  written = ::close(fd) == 0 && written;
  if (!written) throw std::runtime_error("cannot write " + path + ": " + Reason());
}

void HostPackSystem::CreateFolders(const std::string& path) {
  std::error_code error;
  // Folders that already exist are no error.
  fs::create_directories(path, error);
  if (error) throw std::runtime_error("cannot create " + path + ": " + error.message());
}

void HostPackSystem::CopyFile(const std::string& from, const std::string& to) {
  std::error_code error;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
  if (error) throw std::runtime_error("cannot copy " + from + " to " + to + ": " + error.message());
}

std::string HostPackSystem::MakeTempFolder() {
  std::error_code error;
  std::string pattern = (fs::temp_directory_path(error) / "update-pack-XXXXXX").string();
  // mkdtemp replaces the X's in pattern with a unique ending, so pattern is then the name of the
  // new folder. When the system's temporary folder cannot be found, error is tested first and
  // nothing is created.
  if (error || !::mkdtemp(pattern.data()))
    throw std::runtime_error("cannot make a temporary folder: " + Reason());
  return pattern;
}

void HostPackSystem::RemoveTree(const std::string& path) noexcept {
  std::error_code error;
  // Errors are dropped: this is noexcept, and a leftover folder is not worth a failure.
  fs::remove_all(path, error);
}

void HostPackSystem::Out(std::string_view utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  // Flushed at once so that text without a line end also shows up immediately.
  std::fflush(stdout);
}

void HostPackSystem::Err(std::string_view utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), stderr);
}

bool HostPackSystem::OutIsTerminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

// Returns the program's exit code, or nullopt when the time ran out or giveUp asked to stop; a
// program that could not be started throws.
std::optional<int> HostPackSystem::RunWindowsProgram(const std::string& exe, int timeoutMs,
                                                     const std::function<bool()>& giveUp) {
  const auto wine = FindWine();
  if (!wine) {
    throw std::runtime_error(
        "Wine is not installed: try runs Update.exe through wine here (or run "
        "update-pack.exe try on Windows)");
  }
  const std::string folder = fs::path(exe).parent_path().string();
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("cannot start " + *wine + ": " + Reason());
  // The child makes itself leader of a new process group, whose number is its own pid, so that the
  // parent can later kill it together with its helpers. It leaves through _exit, which skips the
  // parent's exit handlers and does not write out copied stdio buffers a second time.
  if (child == 0) {
    // Wine's helper processes outlive the program and would hold a pipe of ours open.
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
    ::setpgid(0, 0);
    // When chdir or execl fails, control falls through to exit code 127, which the parent turns
    // into an exception.
    if (::chdir(folder.c_str()) == 0) {
      ::execl(wine->c_str(), wine->c_str(), exe.c_str(), static_cast<char*>(nullptr));
    }
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  for (;;) {
    // WNOHANG returns 0 while the child still runs, which leaves room for the two reasons to stop
    // below.
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0 && errno != EINTR) throw std::runtime_error("cannot wait for " + *wine + ": " + Reason());
    // Both are asked about every 200 ms. The group is killed first, then the child by itself in
    // case it had not yet set up its group; the waitpid after that collects it so that no zombie
    // remains.
    if (std::chrono::steady_clock::now() >= deadline || giveUp()) {
      ::kill(-child, SIGKILL);
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 127) throw std::runtime_error("cannot run " + exe + " through " + *wine);
    return WEXITSTATUS(status);
  }
  // Ended by a signal: reported the way shells do, so SIGKILL, number 9, gives 137.
  return 128 + WTERMSIG(status);
}

std::unique_ptr<PackSystem> NewSystemPackSystem() {
  return std::make_unique<HostPackSystem>();
}

}  // namespace updater::pack
