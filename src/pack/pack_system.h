// What update-pack, the publisher's tool, needs of the system it runs on: its texts in GBK, its files, its
// console and the run of a Windows program. The commands are written once over this port; the native tool
// (POSIX, iconv) and update-pack.exe (Win32, UTF-16) implement it. Paths and texts here are UTF-8.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updater::pack {

class PackSystem {
 public:
  virtual ~PackSystem() = default;

  // UTF-8 to GBK (code page 936, whatever the system's own code page is); nothing when the text is not
  // UTF-8 or holds a character GBK cannot hold.
  virtual std::optional<std::string> ToGbk(std::string_view utf8) = 0;
  // GBK to UTF-8; nothing when the bytes are not GBK.
  virtual std::optional<std::string> FromGbk(std::string_view gbk) = 0;

  virtual bool IsFolder(const std::string& path) = 0;
  virtual bool IsFile(const std::string& path) = 0;
  // Every file under folder, in sub-folders too, by its name relative to folder with "/" between parts, in
  // no particular order. Throws std::runtime_error naming what cannot be read.
  virtual std::vector<std::string> ListFiles(const std::string& folder) = 0;
  // Hands the file's bytes to piece, a piece at a time; throws std::runtime_error naming the file.
  virtual void ReadPieces(const std::string& path, const std::function<void(std::string_view)>& piece) = 0;
  virtual void WriteWhole(const std::string& path, std::string_view bytes) = 0;  // throws
  // A new file that only its owner can read: never written over an existing file; throws.
  virtual void CreatePrivate(const std::string& path, std::string_view bytes) = 0;
  virtual void CreateFolders(const std::string& path) = 0;  // with the missing parents; throws
  virtual void CopyFile(const std::string& from, const std::string& to) = 0;  // throws
  virtual std::string MakeTempFolder() = 0;                                   // a new, empty one; throws
  virtual void RemoveTree(const std::string& path) noexcept = 0;

  virtual void Out(std::string_view utf8) = 0;
  virtual void Err(std::string_view utf8) = 0;
  // True when Out goes to a terminal, where a progress line may be rewritten in place.
  virtual bool OutIsTerminal() = 0;

  // Runs a Windows program (through Wine where the system is not Windows) in its own folder, with no
  // arguments, and waits for its end: at most timeoutMs, and no longer once giveUp, asked a few times a
  // second, says so. Its exit code, or nothing when it was still running (it is then ended). Throws
  // std::runtime_error saying plainly why it cannot be run.
  virtual std::optional<int> RunWindowsProgram(const std::string& exe, int timeoutMs,
                                               const std::function<bool()>& giveUp) = 0;
};

// The platform's implementation.
std::unique_ptr<PackSystem> NewSystemPackSystem();

// Reads a whole (small) file through ReadPieces.
std::string ReadWhole(PackSystem& system, const std::string& path);

}  // namespace updater::pack
