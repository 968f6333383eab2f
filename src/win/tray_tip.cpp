#include "tray_tip.h"

#include <algorithm>

#include "base/catalogue.h"
#include "base/gbk.h"

namespace updater {

std::string TrayTip(std::string_view title, std::optional<int> percent) {
  std::string tip = percent ? std::to_string(*percent) + "% " : std::string();
  tip += title;
  tip += Text(TextId::TrayTipSuffix);
  return tip;
}

TrayIconRecord FillTrayIconRecord(std::string_view tip) {
  TrayIconRecord record;
  // The tip ends at its first zero byte, as the shell reads it.
  tip = tip.substr(0, std::min(tip.find('\0'), tip.size()));
  const std::size_t length = GbkSafeCut(tip, kTrayTipSize - 1);
  std::copy_n(tip.begin(), length, record.tip.begin());
  return record;
}

}  // namespace updater
