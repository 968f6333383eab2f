// The two settings fixed when the program is built. Each copy of the program compiles settings.cpp with its
// own values.
#pragma once

namespace updater::win {

extern const char kUpdateListURL[];
extern const char kHomePageURL[];

}  // namespace updater::win
