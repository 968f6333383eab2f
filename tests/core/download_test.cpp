/*
 * Downloads one file at a time through a fake network, file system and window, and checks what
 * reaches the target path and the user. A test scripts the server's answer in network.answers,
 * calls Download and then looks at system.files for the stored bytes, window.boxes for messages
 * and window.log for changes of the bar. The scripted failures are expected to throw EAbort and
 * leave one box. The last test drives CurrentFileProgress alone, to check how sizes beyond the
 * bar's range are scaled.
 */
#include "run/download.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "support/download_fixture.h"
#include "support/fake_network.h"
#include "support/fake_system.h"
#include "support/fake_window.h"

namespace updater {
namespace {

using testing::FakeWindow;

// Spelled as byte escapes, so that the comparison does not depend on the encoding this source is
// read in.
const char kIntro[] =
    "\xC9\xFD\xBC\xB6\xB9\xFD\xB3\xCC\xD6\xD0\xB3\xF6\xCF\xD6\xC1\xCB\xB4\xED\xCE\xF3\xC1\xCB,"
    "\xB4\xED\xCE\xF3\xD0"
    "\xC5\xCF\xA2\xC8\xE7\xCF\xC2\xA3\xBA";
const char kCaption[] = "\xCF\xB5\xCD\xB3\xCC\xE1\xCA\xBE";
const char kTarget[] = "C:\\App\\Update\\a.dll";

class DownloadTest : public testing::DownloadFixture {
 protected:
  void Download() { downloader.DownloadFile("http://h/u/a.dll", kTarget, BodyLimit::Any()); }
  // Keeps the entries that start with the bar's name: rfind from position 0 can match only at the
  // start. Other window changes may then be logged without breaking the comparison.
  std::vector<std::string> BarLog() const {
    std::vector<std::string> bars;
    for (const auto& entry : window.log) {
      if (entry.rfind("CurrentFileBar", 0) == 0) bars.push_back(entry);
    }
    return bars;
  }
};

TEST_F(DownloadTest, BodyReplacesTheFileAndDrivesTheBar) {
  // Ten bytes, longer than the new body of four, so a target written over without being shortened
  // would show the leftover "456789".
  system.files[kTarget] = "0123456789";
  network.answers.push_back("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nabcd");
  Download();
  EXPECT_EQ(system.files[kTarget], "abcd");
  EXPECT_EQ(BarLog(), (std::vector<std::string>{"CurrentFileBar.Max=4", "CurrentFileBar.Position=4",
                                                "CurrentFileBar.Position=0"}));
  EXPECT_TRUE(window.boxes.empty());
}

TEST_F(DownloadTest, EmptyBodyGivesEmptyFileAndNoProgress) {
  system.files[kTarget] = "old";
  network.answers.push_back("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  Download();
  EXPECT_EQ(system.files[kTarget], "");
  EXPECT_TRUE(BarLog().empty());
}

TEST_F(DownloadTest, RefusedStatusShowsTheBoxThenAborts) {
  system.files[kTarget] = "old content";
  network.answers.push_back("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
  EXPECT_THROW(Download(), EAbort);
  ASSERT_EQ(window.boxes.size(), 1u);
  // 服务器返回 HTTP/1.1 404 Not Found: the status line as it came, after the Simplified box's own words
  EXPECT_EQ(window.boxes[0].text,
            std::string(kIntro) + "\r\r" + "\xB7\xFE\xCE\xF1\xC6\xF7\xB7\xB5\xBB\xD8 HTTP/1.1 404 Not Found");
  EXPECT_EQ(window.boxes[0].caption, kCaption);
  EXPECT_EQ(window.boxes[0].icon, BoxIcon::Error);
  EXPECT_EQ(system.files[kTarget], "old content");  // kept: the body never arrived whole
}

TEST_F(DownloadTest, FailureLeavesAnAbsentTargetAbsent) {
  // Ten bytes are announced and five arrive, so the download fails after part of the body has
  // come.
  network.answers.push_back("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort");
  EXPECT_THROW(Download(), EAbort);
  // Asked with count, because indexing a map would itself create the missing entry.
  EXPECT_EQ(system.files.count(kTarget), 0u);
  ASSERT_EQ(window.boxes.size(), 1u);
}

TEST_F(DownloadTest, FileThatCannotBeOpenedCostsNoRequest) {
  system.lockedFiles.insert(kTarget);
  network.answers.push_back("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx");
  EXPECT_THROW(Download(), EAbort);
  // The answer above was ready to be served, so an empty list shows that the target is opened
  // before any connection is made.
  EXPECT_TRUE(network.connections.empty());
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_NE(window.boxes[0].text.find(kTarget), std::string::npos);
}

TEST_F(DownloadTest, NetworkFailureIsShown) {
  EXPECT_THROW(Download(), EAbort);  // no answer scripted: the connect is refused
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(window.boxes[0].text.rfind(std::string(kIntro) + "\r\r", 0), 0u);
  // The 2 stands for the two carriage returns after the intro: a longer text means that some
  // reason follows them.
  EXPECT_GT(window.boxes[0].text.size(), std::string(kIntro).size() + 2);
}

TEST_F(DownloadTest, BarThatRefusesValuesDoesNotDisturbTheDownload) {
  window.failBarChanges = true;
  network.answers.push_back("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nxyz");
  Download();
  EXPECT_EQ(system.files[kTarget], "xyz");
  EXPECT_TRUE(window.boxes.empty());
}

TEST(CurrentFileProgress, BodiesBeyond2GiBStillFitTheBar) {
  FakeWindow window;
  CurrentFileBar bar(window);
  CurrentFileProgress progress(bar);
  // 5,368,709,120 bytes, above the 2,147,483,647 that a signed 32-bit value holds. The checks
  // compare proportions, half the body against half of max, and not byte counts.
  const std::int64_t size = 5LL << 30;
  progress.BodyStarted(size);
  progress.BodyProgressed(size / 2);
  EXPECT_GT(window.bars[Bar::CurrentFile].max, 0);
  EXPECT_EQ(window.bars[Bar::CurrentFile].position, window.bars[Bar::CurrentFile].max / 2);
  progress.BodyProgressed(size);
  EXPECT_EQ(window.bars[Bar::CurrentFile].position, window.bars[Bar::CurrentFile].max);
  progress.BodyStarted(0);
  EXPECT_EQ(window.bars[Bar::CurrentFile].max, 0);
  progress.BodyStarted(-5);
  EXPECT_EQ(window.bars[Bar::CurrentFile].max, 0);
}

}  // namespace
}  // namespace updater
