#include "run/rights.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace updater {
namespace {

class FakeRights : public Rights {
 public:
  bool elevated = false;
  bool elevationGiven = true;  // the user's answer to the system's prompt
  bool desktopShell = true;
  std::set<std::string> writable{"C:\\Users\\u\\AppData\\Local\\Browser\\"};
  std::vector<std::string> calls;

  bool Elevated() override { return elevated; }
  bool CanWriteFolder(const std::string& folder) override {
    calls.push_back("CanWriteFolder " + folder);
    return elevated || writable.count(folder) != 0;
  }
  bool StartElevatedCopy() override {
    calls.push_back("StartElevatedCopy");
    return elevationGiven;
  }
  void StartAsThisProcess(const std::string& path) override { calls.push_back("AsThisProcess " + path); }
  bool StartThroughUserShell(const std::string& path) override {
    calls.push_back("ThroughUserShell " + path);
    return desktopShell;
  }
};

const char kPerUser[] = "C:\\Users\\u\\AppData\\Local\\Browser\\";
const char kProgramFiles[] = "C:\\Program Files (x86)\\Browser\\";

TEST(SettleRights, OnePromptOnlyForAFolderTheUserCannotWrite) {
  struct Case {
    const char* name;
    const char* appDir;
    bool elevated;
    bool given;
    RightsStep step;
    std::vector<std::string> calls;
  };
  for (const Case& c :
       std::vector<Case>{{"per-user folder: no prompt",
                          kPerUser,
                          false,
                          true,
                          RightsStep::Continue,
                          {std::string("CanWriteFolder ") + kPerUser}},
                         {"Program Files: one prompt, the elevated copy takes over",
                          kProgramFiles,
                          false,
                          true,
                          RightsStep::EndForElevatedCopy,
                          {std::string("CanWriteFolder ") + kProgramFiles, "StartElevatedCopy"}},
                         {"Program Files, prompt declined: on with the user's rights",
                          kProgramFiles,
                          false,
                          false,
                          RightsStep::Continue,
                          {std::string("CanWriteFolder ") + kProgramFiles, "StartElevatedCopy"}},
                         {"the elevated copy itself: no second prompt",
                          kProgramFiles,
                          true,
                          true,
                          RightsStep::Continue,
                          {std::string("CanWriteFolder ") + kProgramFiles}}}) {
    FakeRights rights;
    rights.elevated = c.elevated;
    rights.elevationGiven = c.given;
    EXPECT_EQ(SettleRights(rights, c.appDir), c.step) << c.name;
    EXPECT_EQ(rights.calls, c.calls) << c.name;
  }
  // A folder that not even an administrator can write (a read-only medium) asks nobody either.
  struct ReadOnlyFolder : FakeRights {
    bool CanWriteFolder(const std::string&) override { return false; }
  } readOnly;
  readOnly.elevated = true;
  EXPECT_EQ(SettleRights(readOnly, kProgramFiles), RightsStep::Continue);
  EXPECT_TRUE(readOnly.calls.empty());
}

TEST(StartWithUserRights, TheHostProgramNeverRunsAsAdministrator) {
  const std::string host = std::string(kProgramFiles) + "Browser.exe";
  struct Case {
    bool elevated;
    bool desktopShell;
    std::vector<std::string> calls;
  };
  for (const Case& c : std::vector<Case>{{false, true, {"AsThisProcess " + host}},
                                         {true, true, {"ThroughUserShell " + host}},
                                         {true, false, {"ThroughUserShell " + host}}}) {
    FakeRights rights;
    rights.elevated = c.elevated;
    rights.desktopShell = c.desktopShell;
    StartWithUserRights(rights, host);
    EXPECT_EQ(rights.calls, c.calls) << c.elevated << c.desktopShell;
  }
}

}  // namespace
}  // namespace updater
