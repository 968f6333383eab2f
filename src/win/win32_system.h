// The System port over the W functions of Windows; paths arrive as GBK and are converted with code page 936.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/ports.h"
#include "unique_handle.h"
#include "win32.h"

namespace updater::win {

class Win32System final : public System {
 public:
  // mainWindow names the owner for OpenPage; it may be called from any thread and may return null.
  explicit Win32System(std::function<HWND()> mainWindow = {});
  ~Win32System() override;
  Win32System(const Win32System&) = delete;
  Win32System& operator=(const Win32System&) = delete;

  std::string ModuleFileName() override;
  bool AcquireSingleInstance(const std::string& name) override;

  bool DirectoryExists(const std::string& path) override;
  void CreateDirectory(const std::string& path) override;
  bool FileExists(const std::string& path) override;
  bool CrossesReparsePoint(const std::string& folder, const std::string& entry) override;
  std::optional<std::vector<std::string>> FileNamesIn(const std::string& folder) override;
  bool DeleteFile(const std::string& path) override;
  std::optional<std::string> ReadFile(const std::string& path) override;
  std::optional<std::uint64_t> FileSize(const std::string& path) override;
  std::unique_ptr<FileReader> OpenForReading(const std::string& path) override;
  std::unique_ptr<RandomAccessReader> OpenForRandomAccess(const std::string& path) override;
  std::unique_ptr<AppendingFile> OpenForAppending(const std::string& path) override;
  bool WriteFile(const std::string& path, const std::string& contents) override;
  void MoveFile(const std::string& from, const std::string& to) override;
  void CopyFile(const std::string& from, const std::string& to) override;

  std::unique_ptr<FileReplacement> BeginReplace(const std::string& path) override;
  std::unique_ptr<ResumableReplacement> BeginResumableReplace(const std::string& path,
                                                              const std::string& partialPath) override;

  void OpenPage(const std::string& url, PageOwner owner) override;
  std::int64_t UtcSeconds() override;

 private:
  std::function<HWND()> mainWindow_;
  std::mutex instanceLock_;
  std::vector<KernelHandle> instanceMutexes_;  // held until the process ends
};

}  // namespace updater::win
