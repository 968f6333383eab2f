// The port of update-pack.exe: code page 936 for GBK, files by their UTF-16 names, the console in UTF-16,
// the private key's ACL, and the run of Update.exe.
#pragma once

#include "pack_system.h"

namespace updater::pack {

class Win32PackSystem final : public PackSystem {
 public:
  std::optional<std::string> ToGbk(std::string_view utf8) override;
  std::optional<std::string> FromGbk(std::string_view gbk) override;

  bool IsFolder(const std::string& path) override;
  bool IsFile(const std::string& path) override;
  std::vector<std::string> ListFiles(const std::string& folder) override;
  void ReadPieces(const std::string& path, const std::function<void(std::string_view)>& piece) override;
  void WriteWhole(const std::string& path, std::string_view bytes) override;
  // The file's DACL grants the current user alone, and inherits nothing from its folder.
  void CreatePrivate(const std::string& path, std::string_view bytes) override;
  void CreateFolders(const std::string& path) override;
  void CopyFile(const std::string& from, const std::string& to) override;
  std::string MakeTempFolder() override;
  void RemoveTree(const std::string& path) noexcept override;

  // On a console, UTF-16 through WriteConsoleW; elsewhere (a pipe, a file) the UTF-8 bytes.
  void Out(std::string_view utf8) override;
  void Err(std::string_view utf8) override;
  bool OutIsTerminal() override;

  std::optional<int> RunWindowsProgram(const std::string& exe, int timeoutMs,
                                       const std::function<bool()>& giveUp) override;
};

// UTF-8 and UTF-16; nothing for a text that is not well formed (a lone surrogate, a stray byte).
std::optional<std::wstring> Utf8ToWide(std::string_view utf8);
std::optional<std::string> WideToUtf8(std::wstring_view wide);

}  // namespace updater::pack
