/*
 * Checks the record handed to the shell for the tray icon and the function that sends it. The
 * layout is pinned field by field, because the shell reads the record as raw memory and goes by
 * its stated size. The sending is watched through a notifier passed in place of the shell's call,
 * so no real icon or window is needed. That notifier keeps a copy of each record and then spoils
 * the original, or throws, to show that requests do not affect one another and that an error comes
 * back as false.
 */
#include "tray_icon.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace updater::win {
namespace {

TEST(TrayIconTest, RecordHasTheShellsFirstAnsiLayout) {
  // 88 bytes on 32-bit Windows; the same fields with 64-bit handles take 104.
  constexpr bool k64 = sizeof(void*) == 8;
  EXPECT_EQ(sizeof(FirstLayoutNotifyIconDataA), k64 ? 104u : 88u);
  EXPECT_EQ(sizeof(FirstLayoutNotifyIconDataA), static_cast<std::size_t>(NOTIFYICONDATAA_V1_SIZE));
  EXPECT_EQ(offsetof(FirstLayoutNotifyIconDataA, cbSize), 0u);
  // With 64-bit handles four bytes of padding follow cbSize, and four more precede hIcon (24 + 4 =
  // 28, rounded up to 32). The 64-byte tip then ends at 40 + 64 = 104, or at 24 + 64 = 88 with
  // 32-bit handles.
  EXPECT_EQ(offsetof(FirstLayoutNotifyIconDataA, hWnd), k64 ? 8u : 4u);
  EXPECT_EQ(offsetof(FirstLayoutNotifyIconDataA, uID), k64 ? 16u : 8u);
  EXPECT_EQ(offsetof(FirstLayoutNotifyIconDataA, uFlags), k64 ? 20u : 12u);
  EXPECT_EQ(offsetof(FirstLayoutNotifyIconDataA, uCallbackMessage), k64 ? 24u : 16u);
  EXPECT_EQ(offsetof(FirstLayoutNotifyIconDataA, hIcon), k64 ? 32u : 20u);
  EXPECT_EQ(offsetof(FirstLayoutNotifyIconDataA, szTip), k64 ? 40u : 24u);
}

// Holds the record by value: the notifier overwrites the one it was lent.
struct Request {
  DWORD request;
  FirstLayoutNotifyIconDataA record;
};

TEST(TrayIconTest, EveryRequestIsAnAddOrADeleteWithAFreshRecord) {
  std::vector<Request> requests;
  const TrayNotifier notifier = [&](DWORD request, FirstLayoutNotifyIconDataA& record) {
    requests.push_back({request, record});
    // Whatever the shell leaves in the record must not reach the next request.
    std::memset(&record, 0x5A, sizeof(record));
  };
  // Made-up handles will do, since the notifier only records them and nothing passes them to
  // Windows.
  const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1234));
  const HICON icon = reinterpret_cast<HICON>(static_cast<std::uintptr_t>(0x5678));
  const std::string tip =
      "Tarsel  \xD5\xFD\xD4\xDA\xC9\xFD\xBC\xB6\xB9\xFD\xB3\xCC\xD6\xD0...";  // 正在升级过程中

  EXPECT_TRUE(SetTrayIcon(true, window, icon, tip, notifier));
  EXPECT_TRUE(SetTrayIcon(false, window, icon, tip, notifier));

  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].request, static_cast<DWORD>(NIM_ADD));
  EXPECT_EQ(requests[1].request, static_cast<DWORD>(NIM_DELETE));
  for (const Request& request : requests) {
    const FirstLayoutNotifyIconDataA& record = request.record;
    EXPECT_EQ(record.cbSize, sizeof(FirstLayoutNotifyIconDataA));
    EXPECT_EQ(record.hWnd, window);
    EXPECT_EQ(record.uID, 1u);
    EXPECT_EQ(record.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
    EXPECT_EQ(record.uCallbackMessage, static_cast<UINT>(WM_USER + 1));
    EXPECT_EQ(record.hIcon, icon);
    EXPECT_EQ(std::string(record.szTip), tip);
    // The tip takes 8 + 14 + 3 = 25 bytes, so bytes 25 to 63 must be zero, with nothing left over
    // from the stack or an earlier request.
    for (std::size_t i = tip.size(); i < sizeof(record.szTip); ++i) EXPECT_EQ(record.szTip[i], '\0') << i;
  }
}

TEST(TrayIconTest, AnErrorOnTheWayIsSwallowedAndReportedAsFalse) {
  // Stands for a shell call that fails by exception; the caller must get false and not the
  // exception.
  const TrayNotifier failing = [](DWORD, FirstLayoutNotifyIconDataA&) {
    throw std::runtime_error("refused");
  };
  EXPECT_FALSE(SetTrayIcon(false, nullptr, nullptr, "tip", failing));
}

}  // namespace
}  // namespace updater::win
