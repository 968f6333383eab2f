// Feeds arbitrary bytes to start-up and the update run as the update list (update.txt of the program folder),
// with fakes for the system, the window and the downloads; the same bytes go to the start-up repair as an
// install journal. Beyond memory errors and undefined behaviour, it checks that nothing is ever written
// outside the two folders.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "download.h"
#include "errors.h"
#include "install_journal.h"
#include "startup.h"
#include "support/fake_system.h"
#include "support/fake_window.h"
#include "update_run.h"

namespace {

using namespace updater;

// Every download succeeds with a small body, so the run goes on to install what the list names.
class FakeFetcher : public FileFetcher {
 public:
  explicit FakeFetcher(testing::FakeSystem& system) : system_(system) {}
  void DownloadFile(const std::string& url, const std::string& localPath) override {
    if (url.size() > 4096) throw EAbort();
    system_.files[localPath] = "body";
  }
  std::string TryDownloadFile(const std::string& url, const std::string& localPath) override {
    if (url.size() > 4096) return "too long";
    system_.files[localPath] = "body";
    return "";
  }
  void DownloadListedFile(const std::string& url, const std::string& localPath, const ListedFile&,
                          const std::string&) override {
    DownloadFile(url, localPath);
  }

 private:
  testing::FakeSystem& system_;
};

class FakeRunSystem : public RunSystem {
 public:
  explicit FakeRunSystem(testing::FakeSystem& system) : system_(system) {}
  bool CloseWindowTitled(const std::string&, int) override { return false; }
  std::vector<ProcessEntry> ProcessSnapshot() override { return {{1, "Host.exe"}}; }
  void TerminateProcess(std::uint32_t) override {}
  void StartProgram(const std::string&) override {}
  void StartWorker(std::function<void()> body) override { body(); }
  void Sleep(int) override {}
  void CopyFile(const std::string& from, const std::string& to) override {
    const auto found = system_.files.find(from);
    if (found == system_.files.end()) throw SystemError("no file " + from);
    const std::string content = found->second;
    system_.files[to] = content;
  }
  void MoveFile(const std::string& from, const std::string& to) override { system_.MoveFile(from, to); }

 private:
  testing::FakeSystem& system_;
};

bool Inside(const std::string& path) {
  return path.rfind("C:\\App\\", 0) == 0 && IsContainedEntry(path.substr(7));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  testing::FakeSystem system;
  system.directories.insert("C:\\App\\Update\\");
  system.files["C:\\App\\update.txt"] = bytes;
  system.files["C:\\App\\Update\\update.txt"] = "[RunData]\r\nNewOK=1\r\nAutoUpdate=1\r\nNeedRun=1\r\n";
  system.files["C:\\App\\Update\\install.journal"] = bytes;
  testing::FakeWindow window;
  FakeFetcher fetcher(system);
  FakeRunSystem runSystem(system);
  UpdaterState state;
  UpdateRun run(state, system, runSystem, window, fetcher);
  window.onUpdateClick = [&] { run.btn_UpdateClick(); };

  FormCreate({"http://h/update/updatelist.txt", "http://h/", ""}, state, system, window, fetcher);

  for (const auto& [path, content] : system.files) {
    if (!Inside(path)) std::abort();
  }
  return 0;
}
