/*
 * Builds the shell's notification-icon records and sends them. SetTrayIcon and ChangeTrayTip both
 * go through Request, which fills a fresh record from the portable fields of FillTrayIconRecord
 * plus the window and icon, then hands it to the caller's notifier. An exception on that path is
 * logged and becomes a false result.
 */
#include "tray_icon.h"

#include <shellapi.h>

#include <algorithm>
#include <cstddef>

#include "base/support_log.h"

namespace updater::win {

// The record goes to the shell as a NOTIFYICONDATAA whose cbSize says "first layout": its fields must sit
// where the shell's own structure has them.
static_assert(offsetof(FirstLayoutNotifyIconDataA, hWnd) == offsetof(NOTIFYICONDATAA, hWnd));
static_assert(offsetof(FirstLayoutNotifyIconDataA, uID) == offsetof(NOTIFYICONDATAA, uID));
static_assert(offsetof(FirstLayoutNotifyIconDataA, uFlags) == offsetof(NOTIFYICONDATAA, uFlags));
static_assert(offsetof(FirstLayoutNotifyIconDataA, uCallbackMessage) ==
              offsetof(NOTIFYICONDATAA, uCallbackMessage));
static_assert(offsetof(FirstLayoutNotifyIconDataA, hIcon) == offsetof(NOTIFYICONDATAA, hIcon));
static_assert(offsetof(FirstLayoutNotifyIconDataA, szTip) == offsetof(NOTIFYICONDATAA, szTip));
// The record must stop right after szTip, without padding, because cbSize is how the shell tells
// the layouts apart. On 32-bit Windows szTip starts at 24, giving 24 + 64 = 88; on 64-bit at 40,
// giving 104.
static_assert(sizeof(FirstLayoutNotifyIconDataA) == offsetof(NOTIFYICONDATAA, szTip) + kTrayTipSize);

// The cast relies on the offsets asserted above and on cbSize, which keeps the shell within the
// shorter record.
void NotifyShell(DWORD request, FirstLayoutNotifyIconDataA& record) {
  ::Shell_NotifyIconA(request, reinterpret_cast<NOTIFYICONDATAA*>(&record));
}

FirstLayoutNotifyIconDataA MakeNotifyIconRecord(HWND window, HICON icon, std::string_view tip) {
  const TrayIconRecord fields = FillTrayIconRecord(tip);
  FirstLayoutNotifyIconDataA record{};
  record.cbSize = sizeof(record);
  record.hWnd = window;
  record.uID = fields.id;
  record.uFlags = fields.flags;
  record.uCallbackMessage = fields.callbackMessage;
  record.hIcon = icon;
  // Both arrays hold kTrayTipSize characters, and the source ends in at least one zero, so szTip
  // is terminated.
  std::copy(fields.tip.begin(), fields.tip.end(), record.szTip);
  return record;
}

namespace {

bool Request(DWORD request, HWND window, HICON icon, std::string_view tip, const TrayNotifier& notify) {
  try {
    FirstLayoutNotifyIconDataA record = MakeNotifyIconRecord(window, icon, tip);
    notify(request, record);
    return true;
  } catch (...) {
    LogIgnored("the tray icon request");
    return false;
  }
}

}  // namespace

bool SetTrayIcon(bool add, HWND window, HICON icon, std::string_view tip, const TrayNotifier& notify) {
  return Request(TrayRequest(add), window, icon, tip, notify);
}

bool ChangeTrayTip(HWND window, HICON icon, std::string_view tip, const TrayNotifier& notify) {
  return Request(kTrayModify, window, icon, tip, notify);
}

}  // namespace updater::win
