/*
 * Checks when an install has to ask for elevation, using a fake that answers from two flags and a
 * set of folders. Each case sets the flags, names a folder and compares the decision: a prompt is
 * due only where the folder is closed to the present process and elevating would open it.
 */
#include "run/rights.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace updater {
namespace {

class FakeRights : public Rights {
 public:
  bool elevated = false;
  bool adminCanWrite = true;  // false: a read-only medium, say
  std::set<std::string> writable{"C:\\Users\\u\\AppData\\Local\\Browser\\"};

  bool Elevated() override { return elevated; }
  bool CanWriteFolder(const std::string& folder) override {
    // The folder is compared as a whole string, closing backslash included, so kPerUser has to
    // match the entry in writable.
    return (elevated && adminCanWrite) || writable.count(folder) != 0;
  }
};

const char kPerUser[] = "C:\\Users\\u\\AppData\\Local\\Browser\\";
const char kProgramFiles[] = "C:\\Program Files (x86)\\Browser\\";

TEST(InstallNeedsElevation, OnlyAFolderThatOnlyAdministratorsCanWriteWhenTheyCan) {
  const struct {
    const char* name;
    const char* appDir;
    bool elevated;
    bool adminCanWrite;
    bool needs;
  } cases[] = {
      {"per-user folder: one process, no prompt", kPerUser, false, true, false},
      {"Program Files: the install step asks", kProgramFiles, false, true, true},
      {"started as an administrator: nothing more to ask for", kProgramFiles, true, true, false},
      {"not even an administrator can write: the install names the file", kProgramFiles, true, false, false},
  };
  for (const auto& c : cases) {
    FakeRights rights;
    rights.elevated = c.elevated;
    rights.adminCanWrite = c.adminCanWrite;
    // A fresh FakeRights per case keeps flags from carrying over.
    EXPECT_EQ(InstallNeedsElevation(rights, c.appDir), c.needs) << c.name;
  }
}

}  // namespace
}  // namespace updater
