// The control identifiers of the main window (GetDlgCtrlID) and the items of its tray menu (the WM_COMMAND
// identifiers). The one list of them: the test driver compiles it and the end-to-end rig reads it, so each
// line keeps the shape "inline constexpr int kName = number;".
#pragma once

namespace updater::win::control_id {

inline constexpr int kStartButton = 1001;
inline constexpr int kCurrentFileBar = 1002;
inline constexpr int kVersionPanel = 1003;
inline constexpr int kBanner = 1004;
inline constexpr int kWholeBar = 1005;
inline constexpr int kWholeBarLabel = 1006;
inline constexpr int kCurrentFileBarLabel = 1007;
inline constexpr int kCancelButton = 1008;
inline constexpr int kStatusLabel = 1009;

// The tray menu: "显示/隐藏", a separator, "退出升级".
inline constexpr int kToggleWindowItem = 1101;
inline constexpr int kMenuSeparator = 1102;
inline constexpr int kExitItem = 1103;

}  // namespace updater::win::control_id
