// The bounds of bounds.h through start-up and the update run, with the real download and HTTP client over the
// in-memory network: the list and its signature have caps, a listed file its listed size, and what passes
// them ends with the error box, nothing in place of the list and nothing installed.
#include <gtest/gtest.h>

#include "base/bounds.h"
#include "base/catalogue.h"
#include "base/support_log.h"
#include "run/download.h"
#include "run/failure_box.h"
#include "run/startup.h"
#include "run/update_run.h"
#include "support/download_fixture.h"
#include "support/fake_network.h"
#include "support/fake_run_system.h"
#include "support/fake_system.h"
#include "support/fake_window.h"

namespace updater {
namespace {

using testing::FakeWindow;

// A P-256 public key (test key A of crypto_test.cpp); only its presence matters here.
const char kSomeKey[] =
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAECKJ0Vvv2HCQkDlxcmThSV0+"
    "HcGamBkaM56bxE2Eqvg1of2MNM6aJL4WqDuQPrAyWRKXsqSmz"
    "csFnvBljZZ2KNg==";
const char kListUrl[] = "http://h/update/updatelist.txt";
const char kListPath[] = "C:\\App\\update.txt";
// a.exe is listed with 10 bytes ("program v2").
const char kList[] =
    "[RunData]\r\nNewVer=2.0\r\nURL=http://h/u/\r\nRunFile=a.exe\r\nUpdateFileList=a.exe\r\n"
    "DeleteFileList=a.exe\r\n[Files]\r\n"
    "a.exe=10,4e6748d62e051a3e301b91961e8f25665051a557dc06e25524ee0375dcef0cb3\r\n";

std::string Head(const std::string& headers) {
  return "HTTP/1.1 200 OK\r\n" + headers + "Connection: close\r\n\r\n";
}
std::string Ok(const std::string& body) {
  return Head("Content-Length: " + std::to_string(body.size()) + "\r\n") + body;
}

class TransportLimitsTest : public testing::DownloadFixture {
 protected:
  void SetUp() override {
    system.files["C:\\App\\Update\\update.txt"] = "[RunData]\r\nNewOK=0\r\nCurrentVer=1.0\r\nNeedRun=0\r\n";
    system.files["C:\\App\\a.exe"] = "program v1";
  }
  void Start(const std::string& key = "") {
    Settings settings{kListUrl, "http://h/home", {}, "tests"};
    if (!key.empty()) settings.PublicKeys.push_back(key);
    testing::FakeRandom random;
    RunStartup(settings, state, system, window, downloader, *crypto, random);
  }
  void ExpectOneBoxSaying(const std::string& message) {
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].text, DownloadErrorText(message));
  }

  UpdaterState state;
};

TEST_F(TransportLimitsTest, AListOrSignatureBeyondItsCapIsRefusedWithOrWithoutAKey) {
  const std::string overCap(kListCapBytes + 1, ';');
  // h:80 发送的数据超过可接受的 1048576 字节 (GET /update/updatelist.txt)
  const std::string kBeyondCap =
      "h:80 \xB7\xA2\xCB\xCD\xB5\xC4\xCA\xFD\xBE\xDD\xB3\xAC\xB9\xFD\xBF\xC9\xBD\xD3\xCA\xDC\xB5\xC4 1048576 "
      "\xD7\xD6\xBD\xDA (GET /update/updatelist.txt)";
  const struct {
    const char* name;
    std::string key;
    std::vector<std::string> answers;
    std::string message;
  } cases[] = {
      {"a list announced at 2 MiB",
       "",
       {Head("Content-Length: 2097152\r\n") + overCap},
       // h:80 声明 GET /update/updatelist.txt 的内容有 2097152 字节,最多只接受 1048576 字节
       "h:80 \xC9\xF9\xC3\xF7 GET /update/updatelist.txt \xB5\xC4\xC4\xDA\xC8\xDD\xD3\xD0 2097152 "
       "\xD7\xD6\xBD\xDA,"
       "\xD7\xEE\xB6\xE0\xD6\xBB\xBD\xD3\xCA\xDC 1048576 \xD7\xD6\xBD\xDA"},
      {"a list up to the close one byte past the cap", "", {Head("") + overCap}, kBeyondCap},
      {"the same with a key", kSomeKey, {Head("") + overCap}, kBeyondCap},
      {"a signature of 5000 bytes",
       kSomeKey,
       {Ok(kList), Ok(std::string(5000, 'A'))},
       // h:80 声明 GET /update/updatelist.txt.sig 的内容有 5000 字节,最多只接受 4096 字节
       std::string(LoggedText(TextId::ListUnsigned)) +
           "\r\rh:80 \xC9\xF9\xC3\xF7 GET /update/updatelist.txt.sig \xB5\xC4\xC4\xDA\xC8\xDD\xD3\xD0 5000 "
           "\xD7\xD6\xBD\xDA,\xD7\xEE\xB6\xE0\xD6\xBB\xBD\xD3\xCA\xDC 4096 \xD7\xD6\xBD\xDA"},
  };
  for (const auto& c : cases) {
    SetUp();
    window = FakeWindow();
    state = {};
    network.answers.assign(c.answers.begin(), c.answers.end());
    Start(c.key);
    ExpectOneBoxSaying(c.message);
    EXPECT_FALSE(system.FileExists(kListPath)) << c.name;
    EXPECT_FALSE(state.List) << c.name;
    EXPECT_TRUE(network.answers.empty()) << c.name;  // nothing asked for after the refused body
  }
}

TEST_F(TransportLimitsTest, AListedFileOfAnotherSizeIsRefusedAndNothingIsInstalled) {
  const struct {
    const char* name;
    std::string answer;
    std::string logged;
  } cases[] = {
      {"announced at 1 GiB", Head("Content-Length: 1073741824\r\n") + "program v2",
       "h:80 announces a body of 1073741824 bytes for GET /u/a.exe; the update list gives 10 bytes"},
      {"chunked past the size",
       Head("Transfer-Encoding: chunked\r\n") + "a\r\nprogram v2\r\n1\r\n!\r\n0\r\n\r\n",
       "h:80 sent more than the 10 bytes the update list gives (GET /u/a.exe)"},
  };
  const char kLog[] = "C:\\App\\Update\\update.log";
  SupportLogFile logFile(system, kLog, [] { return std::string("T"); });
  LogScope scope(logFile);
  for (const auto& c : cases) {
    SetUp();
    window = FakeWindow();
    state = {};
    network.answers = {Ok(kList), c.answer};
    Start();
    ASSERT_TRUE(state.List) << c.name;
    testing::FakeRunSystem runSystem(system);
    runSystem.runWorkerAtOnce = true;
    UpdateRun run(state, system, runSystem, window, downloader, *crypto);
    run.Start();
    // The user reads what a file of another hash shows; the log keeps the detail.
    ExpectOneBoxSaying(Reason(TextId::FileAltered, {"a.exe"}));
    EXPECT_NE(system.files[kLog].find(c.logged), std::string::npos) << system.files[kLog];
    EXPECT_EQ(system.files["C:\\App\\a.exe"], "program v1") << c.name;
    EXPECT_FALSE(system.FileExists("C:\\App\\Update\\a.exe")) << c.name;
  }
}

}  // namespace
}  // namespace updater
