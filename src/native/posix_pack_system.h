// The port of update-pack on POSIX systems: iconv for GBK, POSIX files, the terminal, and Wine for the run
// of a Windows program.
#pragma once

#include "pack_system.h"

namespace updater::pack {

class PosixPackSystem final : public PackSystem {
 public:
  std::optional<std::string> ToGbk(std::string_view utf8) override;
  std::optional<std::string> FromGbk(std::string_view gbk) override;

  bool IsFolder(const std::string& path) override;
  bool IsFile(const std::string& path) override;
  std::vector<std::string> ListFiles(const std::string& folder) override;
  void ReadPieces(const std::string& path, const std::function<void(std::string_view)>& piece) override;
  void WriteWhole(const std::string& path, std::string_view bytes) override;
  void CreatePrivate(const std::string& path, std::string_view bytes) override;
  void CreateFolders(const std::string& path) override;
  void CopyFile(const std::string& from, const std::string& to) override;
  std::string MakeTempFolder() override;
  void RemoveTree(const std::string& path) noexcept override;

  void Out(std::string_view utf8) override;
  void Err(std::string_view utf8) override;
  bool OutIsTerminal() override;

  std::optional<int> RunWindowsProgram(const std::string& exe, int timeoutMs,
                                       const std::function<bool()>& giveUp) override;
};

}  // namespace updater::pack
