// update-pack's port: natively over iconv and POSIX files, under Wine over code page 936 and the W functions.
// The same table runs on both, so that both tools write a name into the list alike.
#include "pack_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

#ifdef _WIN32
#include "win32.h"
#else
#include <sys/stat.h>
#endif

namespace updater::pack {
namespace {

class PackSystemTest : public ::testing::Test {
 protected:
  void SetUp() override { folder = system->MakeTempFolder(); }
  void TearDown() override { system->RemoveTree(folder); }

  std::unique_ptr<PackSystem> system = NewSystemPackSystem();
  std::string folder;
};

TEST_F(PackSystemTest, GbkAsBothToolsWriteIt) {
  struct Case {
    const char* utf8;
    std::optional<std::string> gbk;
  };
  const Case cases[] = {
      {"readme.txt", "readme.txt"},
      {"\xe4\xb8\xad\xe6\x96\x87\\\xe7\xa8\x8b\xe5\xba\x8f.exe",
       "\xd6\xd0\xce\xc4\\\xb3\xcc\xd0\xf2.exe"},  // 中文\程序.exe
      {"\xe2\x82\xac", "\x80"},                    // the euro sign: 0x80 in both
      {"\xe4\xb8\x82", "\x81\x40"},                // 丂: GBK's first double-byte character
      {"\xc3\xa9", "\xa8\xa6"},                    // é
      {"\xc2\xa5", std::nullopt},                  // the yen sign: no GBK form (no best fit either)
      {"\xc3\x9f", std::nullopt},                  // ß
      {"\xee\x80\x80", std::nullopt},              // private use: code page 936's own, not GBK's
      {"\xf0\xa0\x80\x80", std::nullopt},          // beyond the BMP
      {"\xff", std::nullopt},                      // not UTF-8
      {"\xed\xa0\x80", std::nullopt},              // a surrogate written as UTF-8
  };
  for (const Case& c : cases) {
    EXPECT_EQ(system->ToGbk(c.utf8), c.gbk) << c.utf8;
    if (c.gbk) {
      EXPECT_EQ(system->FromGbk(*c.gbk), std::string(c.utf8)) << c.utf8;
    }
  }
  EXPECT_EQ(system->FromGbk("\x81"), std::nullopt);  // a lead byte alone
}

TEST_F(PackSystemTest, ListsFilesInSubFoldersByUtf8Names) {
  const std::string sub = folder + "/\xe5\xad\x90\xe7\x9b\xae\xe5\xbd\x95";  // 子目录
  system->CreateFolders(sub + "/deeper");
  system->CreateFolders(folder + "/empty");
  system->WriteWhole(folder + "/\xe4\xb8\xad\xe6\x96\x87.txt", "a");
  system->WriteWhole(sub + "/b.dat", "bb");
  system->WriteWhole(sub + "/deeper/c", "");
  auto names = system->ListFiles(folder);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"\xe4\xb8\xad\xe6\x96\x87.txt",
                                             "\xe5\xad\x90\xe7\x9b\xae\xe5\xbd\x95/b.dat",
                                             "\xe5\xad\x90\xe7\x9b\xae\xe5\xbd\x95/deeper/c"}));
  EXPECT_EQ(ReadWhole(*system, sub + "/b.dat"), "bb");
  EXPECT_TRUE(system->IsFolder(sub));
  EXPECT_FALSE(system->IsFile(sub));
  EXPECT_TRUE(system->IsFile(sub + "/b.dat"));
  EXPECT_THROW(system->ListFiles(folder + "/missing"), std::runtime_error);
  EXPECT_THROW(ReadWhole(*system, folder + "/missing"), std::runtime_error);
}

TEST_F(PackSystemTest, PrivateFileIsItsOwnersAloneAndNeverReplaced) {
  const std::string key = folder + "/private.pem";
  system->CreatePrivate(key, "secret");
  EXPECT_THROW(system->CreatePrivate(key, "other"), std::runtime_error);
  EXPECT_EQ(ReadWhole(*system, key), "secret");
#ifdef _WIN32
  const std::wstring wide(key.begin(), key.end());  // the temporary folder's name is ASCII here
  const SECURITY_INFORMATION asked = DACL_SECURITY_INFORMATION;
  DWORD size = 0;
  ::GetFileSecurityW(wide.c_str(), asked, nullptr, 0, &size);
  std::vector<BYTE> descriptor(size);
  ASSERT_TRUE(::GetFileSecurityW(wide.c_str(), asked, descriptor.data(), size, &size));
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL acl = nullptr;
  ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor.data(), &present, &acl, &defaulted));
  ASSERT_TRUE(present && acl != nullptr);
  HANDLE token = nullptr;
  ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
  BYTE user[256];
  DWORD userSize = sizeof user;
  ASSERT_TRUE(::GetTokenInformation(token, TokenUser, user, userSize, &userSize));
  ::CloseHandle(token);
  const PSID userSid = reinterpret_cast<TOKEN_USER*>(user)->User.Sid;
  // Only the user is granted anything. Wine describes the file's Unix mode instead of keeping the list, and
  // always grants Local System in that description; elsewhere the list holds the one entry.
  const bool wine = ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
  PSID localSystem = nullptr;
  ASSERT_TRUE(::AllocateAndInitializeSid(&ntAuthority, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0,
                                         &localSystem));
  if (!wine) {
    EXPECT_EQ(acl->AceCount, 1);
  }
  int grantsToUser = 0;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(::GetAce(acl, i, &ace));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE || allowed->Mask == 0) continue;
    if (wine && ::EqualSid(&allowed->SidStart, localSystem)) continue;
    const bool forUser = ::EqualSid(&allowed->SidStart, userSid);
    EXPECT_TRUE(forUser) << "entry " << i << " grants " << std::hex << allowed->Mask << " to another";
    grantsToUser += forUser ? 1 : 0;
  }
  ::FreeSid(localSystem);
  EXPECT_EQ(grantsToUser, 1);
#else
  struct stat status {};
  ASSERT_EQ(::stat(key.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
#endif
}

}  // namespace
}  // namespace updater::pack
