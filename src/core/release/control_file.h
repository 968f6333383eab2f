// The control file, Update\update.txt: prepared outside the updater, it says whether to fetch a fresh list,
// which version is installed, whether to run without a click, whether to restart the host program and
// whether to install only once the host program has ended by itself, which release channel to follow and
// which language to speak.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/own_files.h"

namespace updater {

inline constexpr char kRunDataSection[] = "RunData";

// The control values as read, in their order.
struct ControlValues {
  std::string NewOK;
  std::string CurrentVer;
  std::string AutoUpdate;
  std::string NeedRun;
  std::string ApplyOnExit;
  std::string Channel;   // release/rollout.h: empty for the default channel
  std::string Language;  // zh-CN, zh-TW or en: the language the window speaks, whatever the user's is
};

ControlValues ParseControlFile(std::string_view bytes);

bool NewOkAsksForFetch(const std::string& newOk);         // trimmed "0" or empty
std::int32_t ConvertAutoUpdate(const std::string& text);  // 0 for anything that is not a 32-bit integer
bool NeedRunIsSet(const std::string& needRun);            // byte-exact "1"
bool ApplyOnExitIsSet(const std::string& applyOnExit);    // byte-exact "1"

}  // namespace updater
