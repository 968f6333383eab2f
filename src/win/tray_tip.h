// The notification-area icon as the window fills it in and answers it: the tip, the record's fixed fields,
// the two requests sent to the shell, and what each mouse notification does.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace updater {

inline constexpr std::uint32_t kTrayIconId = 1;
inline constexpr std::uint32_t kTrayIconFlags = 7;          // NIF_MESSAGE | NIF_ICON | NIF_TIP
inline constexpr std::uint32_t kTrayNotifyMessage = 0x401;  // WM_TRAYNOTIFY = WM_USER + 1
inline constexpr std::size_t kTrayTipSize = 64;             // szTip of the first record layout, zero included

// The shell requests: the tip is set when the icon is added, and changed only to show a run's progress.
inline constexpr std::uint32_t kTrayAdd = 0;     // NIM_ADD
inline constexpr std::uint32_t kTrayModify = 1;  // NIM_MODIFY
inline constexpr std::uint32_t kTrayDelete = 2;  // NIM_DELETE

// Title as read (not trimmed) followed by the suffix in the chosen language (TextId::TrayTipSuffix), before
// any cut; a run's progress, when given, goes first ("42% "), so that no cut of a long title takes it away.
std::string TrayTip(std::string_view title, std::optional<int> percent = std::nullopt);

// The fields of a fresh record apart from the window and the icon, which only the platform knows.
struct TrayIconRecord {
  std::uint32_t id = kTrayIconId;
  std::uint32_t flags = kTrayIconFlags;
  std::uint32_t callbackMessage = kTrayNotifyMessage;
  // The tip, cut to at most 63 bytes without splitting a double-byte character, then zeros.
  std::array<char, kTrayTipSize> tip{};
};

TrayIconRecord FillTrayIconRecord(std::string_view tip);

constexpr std::uint32_t TrayRequest(bool add) {
  return add ? kTrayAdd : kTrayDelete;
}

// What WM_TRAYNOTIFY does for the mouse message in its lParam. The default handling follows in every case.
enum class TrayAction { None, ToggleWindow, PopupMenu };

constexpr TrayAction TrayNotifyAction(std::int64_t mouseMessage) {
  switch (mouseMessage) {
    case 0x201:  // WM_LBUTTONDOWN
      return TrayAction::ToggleWindow;
    case 0x204:  // WM_RBUTTONDOWN
      return TrayAction::PopupMenu;
    default:
      return TrayAction::None;
  }
}

}  // namespace updater
