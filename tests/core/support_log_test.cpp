#include "base/support_log.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/fake_system.h"

namespace updater {
namespace {

using testing::FakeSystem;

const char kLog[] = "C:\\App\\Update\\update.log";

TEST(SupportLogFile, AppendsStampedLinesAndKeepsOneOlderGeneration) {
  FakeSystem system;
  SupportLogFile file(system, kLog, [] { return std::string("T"); });
  LogScope scope(file);
  Log("first\r\nsecond");
  EXPECT_EQ(system.files[kLog], "T first\\r\\nsecond\r\n");  // a message stays one line

  const std::string message(1000, 'x');
  const std::size_t lineSize = std::string("T ").size() + message.size() + 2;
  const std::size_t linesThatFit = kLogCapBytes / lineSize;
  // Counted from what the file held when the log opened it.
  system.files[kLog] = std::string(lineSize, 'y');
  SupportLogFile reopened(system, kLog, [] { return std::string("T"); });
  LogScope second(reopened);
  for (std::size_t i = 1; i < linesThatFit; ++i) Log(message);
  EXPECT_EQ(system.files[kLog].size(), linesThatFit * lineSize);
  EXPECT_FALSE(system.files.count(std::string(kLog) + ".1"));
  Log(message);  // past the cap: the full file becomes the older generation
  EXPECT_EQ(system.files[std::string(kLog) + ".1"].size(), linesThatFit * lineSize);
  EXPECT_EQ(system.files[kLog].size(), lineSize);
  for (std::size_t i = 0; i < linesThatFit; ++i) Log(message);
  EXPECT_LE(system.files[kLog].size(), kLogCapBytes);
  EXPECT_LE(system.files[std::string(kLog) + ".1"].size(), kLogCapBytes);
  EXPECT_FALSE(system.files.count(std::string(kLog) + ".1.1"));
}

TEST(SupportLogFile, ALogThatCannotBeWrittenIsSilent) {
  FakeSystem system;
  system.unwritable.insert(kLog);
  SupportLogFile file(system, kLog, [] { return std::string("T"); });
  LogScope scope(file);
  EXPECT_NO_THROW(Log("nothing"));
  SupportLogFile failingStamp(system, "C:\\other.log",
                              []() -> std::string { throw std::runtime_error("x"); });
  EXPECT_NO_THROW(failingStamp.Write("nothing"));
  EXPECT_FALSE(system.files.count(kLog));
  EXPECT_FALSE(system.files.count("C:\\other.log"));
}

TEST(SupportLog, IgnoredFailuresNameWhereAndWhy) {
  FakeSystem system;
  SupportLogFile file(system, kLog, [] { return std::string("T"); });
  {
    LogScope scope(file);
    try {
      throw std::runtime_error("Sharing violation.");
    } catch (...) {
      LogIgnored("deleting a staged file");
    }
    try {
      throw 7;
    } catch (...) {
      LogIgnored("somewhere");
    }
  }
  Log("after the scope: nowhere");
  EXPECT_EQ(system.files[kLog],
            "T ignored at deleting a staged file: Sharing violation.\r\n"
            "T ignored at somewhere: a failure without a message\r\n");
}

}  // namespace
}  // namespace updater
