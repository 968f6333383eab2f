// Continuing a cut download: the Range requests, what starts the file over, what is not retried, the
// waits, the box after the last attempt, and the partial file a later run goes on with.
#include <gtest/gtest.h>

#include "base/bounds.h"
#include "base/catalogue.h"
#include "base/errors.h"
#include "base/support_log.h"
#include "net/partial_download.h"
#include "run/download.h"
#include "support/download_fixture.h"
#include "support/fake_network.h"
#include "support/fake_system.h"
#include "support/fake_window.h"

namespace updater {
namespace {

using testing::FakeNetwork;
using testing::FakeSystem;
using testing::FakeWindow;

const char kUrl[] = "http://h/u/a.dll";
const char kTarget[] = "C:\\App\\Update\\a.dll";

std::string Body() {
  std::string body;
  for (int i = 0; i < 64; ++i) body += static_cast<char>('A' + i % 26);
  return body;
}

// A 200 head and the first `sent` bytes of the body, then the close.
std::string Whole(const std::string& body, std::size_t sent,
                  const std::string& headers = "ETag: \"v1\"\r\n") {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers + "\r\n" +
         body.substr(0, sent);
}

// A 206 that carries the body from `from` on, `sent` bytes of it, as Content-Range says (or as range says).
std::string Rest(const std::string& body, std::size_t from, std::size_t sent, std::string range = {}) {
  if (range.empty())
    range = std::to_string(from) + "-" + std::to_string(body.size() - 1) + "/" + std::to_string(body.size());
  return "HTTP/1.1 206 Partial Content\r\nContent-Length: " + std::to_string(body.size() - from) +
         "\r\nContent-Range: bytes " + range + "\r\nETag: \"v1\"\r\n\r\n" + body.substr(from, sent);
}

// The range lines of each request, "" for a request without them.
std::vector<std::string> RangeLines(const std::string& sent) {
  std::vector<std::string> ranges;
  for (std::size_t at = sent.find("GET "); at != std::string::npos; at = sent.find("GET ", at + 1)) {
    const std::size_t end = sent.find("\r\n\r\n", at);
    const std::string request = sent.substr(at, end - at);
    const std::size_t range = request.find("Range: ");
    ranges.push_back(range == std::string::npos ? "" : request.substr(range));
  }
  return ranges;
}

class ResumeTest : public testing::DownloadFixture {
 protected:
  ResumeTest() {
    listed.size = body.size();
    listed.sha256 = Sha256Of(*crypto, body);
    downloader.SetRetryWait([this](int ms) { waits.push_back(ms); });
  }
  std::string Fetch() { return downloader.TryDownloadListedFile(kUrl, kTarget, listed, "a.dll"); }

  // A new run, with its own client and downloader over the same files, asks only for the rest from `held`
  // on and leaves the whole file alone in the folder.
  void ExpectTheNextRunGoesOnFrom(std::size_t held) {
    FakeNetwork later;
    later.answers = {Rest(body, held, body.size() - held)};
    HttpClient laterClient{later};
    Downloader laterRun{laterClient, system, window, *crypto};
    EXPECT_EQ(laterRun.TryDownloadListedFile(kUrl, kTarget, listed, "a.dll"), "");
    EXPECT_EQ(RangeLines(later.sent),
              (std::vector<std::string>{"Range: bytes=" + std::to_string(held) + "-\r\nIf-Range: \"v1\""}));
    EXPECT_EQ(system.files[kTarget], body);
    EXPECT_EQ(system.files.size(), 1u);
  }

  const std::string body = Body();
  ListedFile listed;
  std::vector<int> waits;
};

TEST_F(ResumeTest, ACutBodyIsContinuedWhereItBrokeOffUntilWhole) {
  const std::string kIfRange = "\r\nIf-Range: \"v1\"";
  struct Case {
    const char* name;
    std::vector<std::string> answers;
    std::vector<std::string> ranges;  // of the requests after the first
    std::vector<int> waits;
  };
  const Case cases[] = {
      {"one cut", {Whole(body, 10), Rest(body, 10, 54)}, {"Range: bytes=10-" + kIfRange}, {1000}},
      {"three cuts, the last attempt completes",
       {Whole(body, 10), Rest(body, 10, 5), Rest(body, 15, 30), Rest(body, 45, 19)},
       {"Range: bytes=10-" + kIfRange, "Range: bytes=15-" + kIfRange, "Range: bytes=45-" + kIfRange},
       {1000, 2000, 4000}},
      // The server ignores Range, or the file changed and If-Range no longer holds: the whole body comes.
      {"a 200 starts over",
       {Whole(body, 10), Whole(body, 64, "ETag: \"v2\"\r\n")},
       {"Range: bytes=10-" + kIfRange},
       {1000}},
      {"a 206 from another byte starts over",
       {Whole(body, 10), Rest(body, 8, 56), Whole(body, 64)},
       {"Range: bytes=10-" + kIfRange, ""},
       {1000, 2000}},
      {"a 206 of another total starts over",
       {Whole(body, 10), Rest(body, 10, 54, "10-99/100"), Whole(body, 64)},
       {"Range: bytes=10-" + kIfRange, ""},
       {1000, 2000}},
      {"no validator: the next request asks for the whole body",
       {Whole(body, 10, ""), Whole(body, 64, "")},
       {""},
       {1000}},
      {"a weak ETag: Last-Modified is the validator",
       {Whole(body, 10, "ETag: W/\"w\"\r\nLast-Modified: Tue, 15 Dec 2026 10:00:00 GMT\r\n"),
        Rest(body, 10, 54)},
       {"Range: bytes=10-\r\nIf-Range: Tue, 15 Dec 2026 10:00:00 GMT"},
       {1000}},
      {"a 503 with a short Retry-After is waited for once",
       {"HTTP/1.1 503 Service Unavailable\r\nRetry-After: 2\r\nContent-Length: 0\r\n\r\n", Whole(body, 64)},
       {""},
       {2000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    network = FakeNetwork();
    system = FakeSystem();
    waits.clear();
    network.answers.assign(c.answers.begin(), c.answers.end());
    EXPECT_EQ(Fetch(), "");
    EXPECT_EQ(system.files[kTarget], body);
    std::vector<std::string> ranges = RangeLines(network.sent);
    ASSERT_FALSE(ranges.empty());
    EXPECT_EQ(ranges.front(), "");  // the first request is the plain one
    EXPECT_EQ(std::vector<std::string>(ranges.begin() + 1, ranges.end()), c.ranges);
    EXPECT_EQ(waits, c.waits);
    EXPECT_EQ(system.files.size(), 1u);  // neither partial file nor validator stays
  }
}

TEST_F(ResumeTest, WhatIsNotRetriedFailsAtOnceWithTodaysMessage) {
  struct Case {
    const char* name;
    std::string answer;
    std::string failure;
  };
  const Case cases[] = {
      {"404", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"500", "HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 500 Oops"},
      {"503 asking for a long wait", "HTTP/1.1 503 Busy\r\nRetry-After: 31\r\nContent-Length: 0\r\n\r\n",
       "HTTP/1.1 503 Busy"},
      {"503 with a date", "HTTP/1.1 503 Busy\r\nRetry-After: Wed, 16 Dec 2026 10:00:00 GMT\r\n\r\n",
       "HTTP/1.1 503 Busy"},
      {"another size", Whole(body + "x", 65), Reason(TextId::FileAltered, {"a.dll"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    network = FakeNetwork();
    system = FakeSystem();
    waits.clear();
    network.answers = {c.answer, Whole(body, 64)};
    EXPECT_EQ(Fetch(), c.failure);
    EXPECT_EQ(network.connections.size(), 1u);
    EXPECT_TRUE(waits.empty());
    EXPECT_TRUE(system.files.empty());
  }
}

TEST_F(ResumeTest, AHashMismatchAfterAResumeIsRefusedAndLeavesNothing) {
  std::string other = body;
  other[40] = '!';
  network.answers = {Whole(body, 10), Rest(other, 10, 54)};
  EXPECT_EQ(Fetch(), Reason(TextId::FileAltered, {"a.dll"}) + "\r\r" + Reason(TextId::Attempts, {"2"}));
  EXPECT_TRUE(system.files.empty());
}

TEST_F(ResumeTest, AfterTheLastAttemptTheBoxNamesTheFailureAndTheAttempts) {
  network.answers = {Whole(body, 10), Rest(body, 10, 1), Rest(body, 11, 1), Rest(body, 12, 1)};
  EXPECT_THROW(downloader.DownloadListedFile(kUrl, kTarget, listed, "a.dll"), EAbort);
  ASSERT_EQ(window.boxes.size(), 1u);
  const std::string& text = window.boxes[0].text;
  // 在 内容接收完整 之前关闭了连接: closed before the body was complete
  EXPECT_NE(
      text.find(
          "\xD4\xDA \xC4\xDA\xC8\xDD\xBD\xD3\xCA\xD5\xCD\xEA\xD5\xFB \xD6\xAE\xC7\xB0\xB9\xD8\xB1\xD5\xC1\xCB"
          "\xC1\xAC\xBD\xD3"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find(Reason(TextId::Attempts, {"4"})), std::string::npos);
  EXPECT_EQ(network.connections.size(), 4u);
  EXPECT_EQ(waits, (std::vector<int>{1000, 2000, 4000}));
  // The bytes stay for the next run, with what they were fetched under.
  EXPECT_EQ(system.files[PartialPath(kTarget)], body.substr(0, 13));
  EXPECT_EQ(system.files[ValidatorPath(kTarget)], std::string(kUrl) + "\n\"v1\"\n");
  EXPECT_EQ(system.files.count(kTarget), 0u);
}

TEST_F(ResumeTest, WaitsNeverPassTheNoDataLimit) {
  client.SetNoDataLimit(1500);
  network.answers = {Whole(body, 10), Rest(body, 10, 1), Rest(body, 11, 1), Rest(body, 12, 52)};
  EXPECT_EQ(Fetch(), "");
  EXPECT_EQ(waits, (std::vector<int>{1000, 1500, 1500}));
}

TEST_F(ResumeTest, AnAttemptThatBringsTheBodyFarStartsANewRowOfAttempts) {
  std::string large(5 * kResumeProgressBytes + 7, 'z');
  for (std::size_t i = 0; i < large.size(); i += 4093) large[i] = static_cast<char>('a' + i % 26);
  listed = {large.size(), Sha256Of(*crypto, large)};
  const std::size_t step = kResumeProgressBytes + 3;
  network.answers.push_back(Whole(large, step));
  for (std::size_t from = step; from < large.size(); from += step)
    network.answers.push_back(Rest(large, from, std::min(step, large.size() - from)));
  EXPECT_EQ(Fetch(), "");
  EXPECT_EQ(system.files[kTarget], large);
  EXPECT_EQ(waits, (std::vector<int>(4, 1000)));
}

TEST_F(ResumeTest, TheBarGoesOnFromWhereTheBodyBrokeOff) {
  network.answers = {Whole(body, 10), Rest(body, 10, 54)};
  EXPECT_EQ(Fetch(), "");
  std::vector<std::string> bars;
  for (const auto& entry : window.log) {
    if (entry.rfind("CurrentFileBar", 0) == 0) bars.push_back(entry);
  }
  EXPECT_EQ(bars, (std::vector<std::string>{"CurrentFileBar.Max=64", "CurrentFileBar.Position=10",
                                            "CurrentFileBar.Position=0", "CurrentFileBar.Max=64",
                                            "CurrentFileBar.Position=64", "CurrentFileBar.Position=0"}));
}

TEST_F(ResumeTest, TheNextRunGoesOnFromThePartialFile) {
  network.answers = {Whole(body, 10), Rest(body, 10, 1), Rest(body, 11, 1), Rest(body, 12, 1)};
  EXPECT_NE(Fetch(), "");

  ExpectTheNextRunGoesOnFrom(13);
}

// The lines of the support log while it lives.
class CapturedLog final : public LogSink {
 public:
  CapturedLog() : scope_(*this) {}
  void Write(std::string_view message) noexcept override { lines.emplace_back(message); }
  bool Has(const std::string& part) const {
    for (const std::string& line : lines) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }
  std::vector<std::string> lines;

 private:
  LogScope scope_;
};

// A server that goes away after a cut, or cannot be reached at all, costs nothing of what arrived: the box
// is shown, the partial file and its validator stay, the log says so, and the next run goes on from them.
TEST_F(ResumeTest, WhatArrivedStaysWhenTheServerGoesAway) {
  struct Case {
    const char* name;
    std::string keptBefore;  // a partial file an earlier run kept
    std::vector<std::string> answers;
  };
  const Case cases[] = {
      {"cut, then refused", "", {Whole(body, 20)}},
      {"kept by a run before, then refused at once", body.substr(0, 20), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    system = FakeSystem();
    network = FakeNetwork();
    if (!c.keptBefore.empty()) {
      system.files[PartialPath(kTarget)] = c.keptBefore;
      system.files[ValidatorPath(kTarget)] = std::string(kUrl) + "\n\"v1\"\n";
    }
    network.answers.assign(c.answers.begin(), c.answers.end());
    CapturedLog log;
    EXPECT_NE(Fetch().find("Connection refused"), std::string::npos);
    EXPECT_EQ(system.files[PartialPath(kTarget)], body.substr(0, 20));
    EXPECT_EQ(system.files[ValidatorPath(kTarget)], std::string(kUrl) + "\n\"v1\"\n");
    EXPECT_TRUE(log.Has("20 bytes of " + std::string(kUrl) + " kept for the next run")) << log.lines.size();

    ExpectTheNextRunGoesOnFrom(20);
  }
}

// The support log is readable by every user of the machine: a URL's query, which may carry a key, stays out
// of every line a fetch writes, the requests', the retries' and the failure's; the box still names it.
TEST_F(ResumeTest, TheLogNamesNoQuery) {
  network.answers = {Whole(body, 10), Rest(body, 10, 1), Rest(body, 11, 1), Rest(body, 12, 1)};
  CapturedLog log;
  const std::string failure =
      downloader.TryDownloadListedFile("http://h/u/a.dll?token=s3cret#part", kTarget, listed, "a.dll");
  EXPECT_NE(failure.find("(GET /u/a.dll?token=s3cret)"), std::string::npos) << failure;
  EXPECT_NE(network.sent.find("GET /u/a.dll?token=s3cret HTTP/1.1\r\n"), std::string::npos);
  for (const std::string& line : log.lines) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
  EXPECT_TRUE(log.Has("GET h:80/u/a.dll: HTTP/1.1 206 Partial Content, continuing at byte 10"));
  EXPECT_TRUE(log.Has("download http://h/u/a.dll: Connection closed by h:80 before the body was complete"));
  EXPECT_TRUE(log.Has("download http://h/u/a.dll: attempt 4 after "));
  EXPECT_TRUE(log.Has("download http://h/u/a.dll: failed: "));
  EXPECT_TRUE(log.Has("(GET /u/a.dll)"));
  EXPECT_TRUE(log.Has("13 bytes of http://h/u/a.dll kept for the next run"));
}

// A run killed in the middle of a body goes on from it only when the validator is on disk by then: it is
// written once the body is worth continuing, and no small body costs a file of its own.
TEST_F(ResumeTest, TheValidatorIsOnDiskOnceTheBodyIsWorthContinuing) {
  const ListedFile large{4 * kResumeProgressBytes, listed.sha256};
  PartialDownload partial(system, *crypto, kUrl, kTarget, &large);
  partial.BodyStarts(false, "\"v1\"");
  const std::string piece(kResumeProgressBytes / 2, 'x');
  partial.Write(piece.data(), piece.size());
  partial.Write(piece.data(), piece.size() - 1);
  EXPECT_EQ(system.files.count(ValidatorPath(kTarget)), 0u);
  partial.Write(piece.data(), 1);
  EXPECT_EQ(system.files[ValidatorPath(kTarget)], std::string(kUrl) + "\n\"v1\"\n");
}

// A download with nothing kept from an earlier run never asks for a validator file: a name that is not
// there costs a scan of the folder on some systems, once per file of the release.
TEST_F(ResumeTest, AFreshDownloadLooksForNoValidatorFile) {
  network.answers = {Whole(body, 10), Rest(body, 10, 54)};
  EXPECT_EQ(Fetch(), "");
  EXPECT_EQ(system.files[kTarget], body);
  for (const std::string& call : system.log)
    EXPECT_EQ(call.find(ValidatorPath(kTarget)), std::string::npos) << call;
}

TEST_F(ResumeTest, APartialFileThatCannotBeContinuedIsDiscarded) {
  struct Case {
    const char* name;
    std::string partial;
    std::string validator;
  };
  const Case cases[] = {
      {"no validator", body.substr(0, 10), ""},
      {"another URL's", body.substr(0, 10), "http://h/u/b.dll\n\"v1\"\n"},
      {"an empty validator", body.substr(0, 10), std::string(kUrl) + "\n\n"},
      {"longer than the listed size", body + "x", std::string(kUrl) + "\n\"v1\"\n"},
      {"as long as the listed size", body, std::string(kUrl) + "\n\"v1\"\n"},
      {"a validator file beyond its cap", body.substr(0, 10),
       std::string(kUrl) + "\n\"" + std::string(5000, 'v') + "\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    network = FakeNetwork();
    system = FakeSystem();
    system.files[PartialPath(kTarget)] = c.partial;
    if (!c.validator.empty()) system.files[ValidatorPath(kTarget)] = c.validator;
    network.answers = {Whole(body, 64)};
    EXPECT_EQ(Fetch(), "");
    EXPECT_EQ(RangeLines(network.sent), (std::vector<std::string>{""}));
    EXPECT_EQ(system.files[kTarget], body);
    EXPECT_EQ(system.files.size(), 1u);
  }
}

TEST_F(ResumeTest, AnUnlistedFileIsContinuedWithinTheRunButNotKept) {
  network.answers = {Whole(body, 10), Rest(body, 10, 54)};
  EXPECT_EQ(downloader.TryDownloadFile(kUrl, kTarget, BodyLimit::AtMost(1000)), "");
  EXPECT_EQ(system.files[kTarget], body);

  system = FakeSystem();
  network = FakeNetwork();
  network.answers = {Whole(body, 10), Rest(body, 10, 1), Rest(body, 11, 1), Rest(body, 12, 1)};
  EXPECT_NE(downloader.TryDownloadFile(kUrl, kTarget, BodyLimit::Any()), "");
  EXPECT_TRUE(system.files.empty());
}

}  // namespace
}  // namespace updater
