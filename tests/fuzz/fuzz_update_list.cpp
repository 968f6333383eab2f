// Feeds arbitrary bytes to start-up and the update run as the update list (update.txt of the program folder),
// with fakes for the system, the window and the downloads; the same bytes go to the start-up repair as an
// install journal. Beyond memory errors and undefined behaviour, it checks that nothing is ever written
// outside the two folders.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/errors.h"
#include "release/paths.h"
#include "run/download.h"
#include "run/install_journal.h"
#include "run/startup.h"
#include "run/update_run.h"
#include "support/fake_run_system.h"
#include "support/fake_system.h"
#include "support/fake_window.h"

namespace {

using namespace updater;

// Every download succeeds with a small body, so the run goes on to install what the list names.
class FakeFetcher : public FileFetcher {
 public:
  explicit FakeFetcher(testing::FakeSystem& system) : system_(system) {}
  void DownloadFile(const std::string& url, const std::string& localPath, BodyLimit) override {
    if (url.size() > 4096) throw EAbort();
    system_.files[localPath] = "body";
  }
  std::string TryDownloadFile(const std::string& url, const std::string& localPath, BodyLimit) override {
    if (url.size() > 4096) return "too long";
    system_.files[localPath] = "body";
    return "";
  }
  void DownloadListedFile(const std::string& url, const std::string& localPath, const ListedFile&,
                          const std::string&) override {
    DownloadFile(url, localPath, BodyLimit::Any());
  }
  std::string TryDownloadListedFile(const std::string& url, const std::string& localPath, const ListedFile&,
                                    const std::string&) override {
    return TryDownloadFile(url, localPath, BodyLimit::Any());
  }

 private:
  testing::FakeSystem& system_;
};

// Below the program folder, with no part that climbs out of it (the updater's own files count as inside).
bool Inside(const std::string& path) {
  return path.rfind("C:\\App\\", 0) == 0 &&
         EntryRefusal(path.substr(7)) != "a file outside the program folder";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::unique_ptr<Crypto> crypto = NewSystemCrypto();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  testing::FakeSystem system;
  system.directories.insert("C:\\App\\Update\\");
  system.files["C:\\App\\update.txt"] = bytes;
  system.files["C:\\App\\Update\\update.txt"] = "[RunData]\r\nNewOK=1\r\nAutoUpdate=1\r\nNeedRun=1\r\n";
  system.files["C:\\App\\Update\\install.journal"] = bytes;
  testing::FakeWindow window;
  FakeFetcher fetcher(system);
  testing::FakeRunSystem runSystem(system);
  runSystem.runWorkerAtOnce = true;
  runSystem.processes = {{1, "Host.exe"}};
  UpdaterState state;
  UpdateRun run(state, system, runSystem, window, fetcher, *crypto);
  window.onUpdateClick = [&] { run.Start(); };

  updater::testing::FakeRandom random;
  RunStartup({"http://h/update/updatelist.txt", "http://h/", {}, ""}, state, system, window, fetcher, *crypto,
             random);

  for (const auto& [path, content] : system.files) {
    if (!Inside(path)) std::abort();
  }
  return 0;
}
