// The control identifiers of the main window (GetDlgCtrlID) and the items of its tray menu (the WM_COMMAND
// identifiers), shared with the test driver.
#pragma once

namespace updater::win::control_id {

inline constexpr int btn_Update = 1001;
inline constexpr int PB_Cur = 1002;
inline constexpr int Panel1 = 1003;
inline constexpr int Image1 = 1004;
inline constexpr int PB_Whole = 1005;
inline constexpr int Label2 = 1006;
inline constexpr int Label1 = 1007;
inline constexpr int Btn_Cancel = 1008;
inline constexpr int LabelShowInfo = 1009;

// PopupMenuIcon: N1 "显示/隐藏", N2 the separator, N3 "退出升级".
inline constexpr int N1 = 1101;
inline constexpr int N2 = 1102;
inline constexpr int N3 = 1103;

}  // namespace updater::win::control_id
