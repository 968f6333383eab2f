// The settings fixed when the program is built. Each copy of the program compiles settings.cpp with its
// own values.
#pragma once

namespace updater::win {

extern const char kUpdateListURL[];
extern const char kHomePageURL[];
extern const char kPublicKey[];  // base64 of the publisher's public key; empty in a build without one
// How long a connection may deliver nothing: the core's limit, shorter only in the copy the end-to-end
// cases run.
extern const int kNoDataLimit;
// The stretch of the rate floor (kRateFloorBytes in it): likewise shorter only in that copy.
extern const int kRateWindow;

}  // namespace updater::win
