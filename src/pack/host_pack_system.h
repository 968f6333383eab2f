// The one implementation of update-pack's port on the system the tool runs on, declared once for both tools:
// src/native/posix_pack_system.cpp defines it natively (iconv, POSIX files, the terminal, Wine for the run),
// src/win/win32_pack_system.cpp in update-pack.exe (code page 936, UTF-16 names and console, the private
// key's ACL, the run of Update.exe). NewSystemPackSystem returns it.
#pragma once

#include "pack_system.h"

namespace updater::pack {

class HostPackSystem final : public PackSystem {
 public:
  std::optional<std::string> ToGbk(std::string_view utf8) override;
  std::optional<std::string> FromGbk(std::string_view gbk) override;

  bool IsFolder(const std::string& path) override;
  bool IsFile(const std::string& path) override;
  std::vector<std::string> ListFiles(const std::string& folder) override;
  void ReadPieces(const std::string& path, const std::function<void(std::string_view)>& piece) override;
  void WriteWhole(const std::string& path, std::string_view bytes) override;
  // Mode 0600 natively; on Windows a DACL that grants the current user alone and inherits nothing from the
  // folder.
  void CreatePrivate(const std::string& path, std::string_view bytes) override;
  void CreateFolders(const std::string& path) override;
  void CopyFile(const std::string& from, const std::string& to) override;
  std::string MakeTempFolder() override;
  void RemoveTree(const std::string& path) noexcept override;

  // The UTF-8 bytes; on a Windows console, UTF-16 through WriteConsoleW.
  void Out(std::string_view utf8) override;
  void Err(std::string_view utf8) override;
  bool OutIsTerminal() override;

  std::optional<int> RunWindowsProgram(const std::string& exe, int timeoutMs,
                                       const std::function<bool()>& giveUp) override;
};

}  // namespace updater::pack
