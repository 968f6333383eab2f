// Feeds arbitrary bytes as the update list to start-up and then to a whole update run, against the fakes
// of the unit tests. Nothing may crash, and no file may be written, moved or deleted outside the program
// folder, whatever names the list holds.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "errors.h"
#include "startup.h"
#include "support/fake_system.h"
#include "support/fake_window.h"
#include "update_run.h"

namespace {

using updater::testing::FakeSystem;
using updater::testing::FakeWindow;

constexpr char kAppDir[] = "C:\\App\\";

// Every download succeeds with a few bytes.
class AnyFetcher : public updater::FileFetcher {
 public:
  explicit AnyFetcher(FakeSystem& system) : system_(system) {}
  std::vector<std::string> localPaths;
  void DownloadFile(const std::string&, const std::string& localPath) override {
    localPaths.push_back(localPath);
    system_.files[localPath] = "new";
  }

 private:
  FakeSystem& system_;
};

// Moves and copies act on the fake files; every target is recorded.
class FilesRunSystem : public updater::RunSystem {
 public:
  explicit FilesRunSystem(FakeSystem& files) : files_(files) {}
  std::vector<std::string> targets;
  std::function<void()> worker;

  bool CloseWindowTitled(const std::string&, int) override { return true; }
  std::vector<updater::ProcessEntry> ProcessSnapshot() override { return {}; }
  void TerminateProcess(std::uint32_t) override {}
  void StartProgram(const std::string&) override {}
  void StartWorker(std::function<void()> body) override { worker = std::move(body); }
  void Sleep(int) override {}
  void CopyFile(const std::string& from, const std::string& to) override {
    targets.push_back(to);
    if (!files_.files.count(from)) throw updater::SystemError("no " + from);
    files_.files[to] = files_.files[from];
  }
  void MoveFile(const std::string& from, const std::string& to) override {
    targets.push_back(from);
    targets.push_back(to);
    if (!files_.files.count(from)) throw updater::SystemError("no " + from);
    files_.files[to] = files_.files[from];
    files_.files.erase(from);
  }

 private:
  FakeSystem& files_;
};

// Inside the program folder by a check of its own: no drive, root, UNC or ".." part after the folder.
bool InsideAppDir(const std::string& path) {
  if (path.rfind(kAppDir, 0) != 0) return false;
  const std::string rest = path.substr(sizeof(kAppDir) - 1);
  // An empty rest is the folder itself: opening it as a file fails, which is no escape.
  if (rest.empty()) return true;
  if (rest.front() == '\\' || rest.front() == '/' || rest.find(':') != std::string::npos) {
    return false;
  }
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find_first_of("\\/", start);
    if (end == std::string::npos) end = rest.size();
    if (rest.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

void CheckInside(const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    if (!InsideAppDir(path)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  FakeSystem system;
  system.files[std::string(kAppDir) + "update.txt"] =
      std::string(reinterpret_cast<const char*>(data) + 1, size - 1);
  system.files[std::string(kAppDir) + "Update\\update.txt"] =
      std::string("[RunData]\r\nNewOK=1\r\nCurrentVer=1.0\r\nNeedRun=") + ((flags & 1) ? "1" : "0") + "\r\n";
  system.files[std::string(kAppDir) + "Host.exe"] = "old";

  FakeWindow window;
  AnyFetcher fetcher(system);
  FilesRunSystem runSystem(system);
  updater::UpdaterState state;
  updater::FormCreate({"http://127.0.0.1/update/updatelist.txt", "http://127.0.0.1/"}, state, system, window,
                      fetcher);

  updater::UpdateRun run(state, system, runSystem, window, fetcher);
  run.btn_UpdateClick();
  if (runSystem.worker) runSystem.worker();

  CheckInside(fetcher.localPaths);
  CheckInside(runSystem.targets);
  for (const auto& [path, content] : system.files) {
    if (!InsideAppDir(path)) std::abort();
  }
  for (const auto& entry : system.log) {
    if (entry.rfind("DeleteFile ", 0) == 0 && !InsideAppDir(entry.substr(11))) std::abort();
  }
  return 0;
}
