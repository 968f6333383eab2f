// The notification-area icon: the shell's record in its ANSI form and first layout, filled afresh for each
// request, and the one operation that adds or removes the icon.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "tray_tip.h"
#include "win32.h"

namespace updater::win {

// NOTIFYICONDATAA up to and including szTip[64]: 88 bytes on 32-bit Windows, 104 on 64-bit.
struct FirstLayoutNotifyIconDataA {
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  CHAR szTip[kTrayTipSize];
};

// Carries one request to the shell. The real one is Shell_NotifyIconA; tests watch the requests instead.
using TrayNotifier = std::function<void(DWORD request, FirstLayoutNotifyIconDataA& record)>;
void NotifyShell(DWORD request, FirstLayoutNotifyIconDataA& record);

FirstLayoutNotifyIconDataA MakeNotifyIconRecord(HWND window, HICON icon, std::string_view tip);

// Adds (add) or removes the icon of window; the shell ignores icon and tip on a removal. The shell's answer
// is not examined: false only when an error was raised on the way.
bool SetTrayIcon(bool add, HWND window, HICON icon, std::string_view tip, const TrayNotifier& notify);
// Gives the icon of window a new tip; false as above.
bool ChangeTrayTip(HWND window, HICON icon, std::string_view tip, const TrayNotifier& notify);

}  // namespace updater::win
