// The settings fixed when the program is built. Each copy of the program compiles settings.cpp with its
// own values.
#pragma once

namespace updater::win {

extern const char kUpdateListURL[];
extern const char kHomePageURL[];
// The base64 of each of the publisher's public keys, separated by commas; empty in a build made without one
// on purpose (UPDATE_ALLOW_UNSIGNED).
extern const char kPublicKeys[];
// Likewise the root keys; empty when none is built in.
extern const char kRootKeys[];
extern const char kProduct[];   // the product id a signed list must name
extern const char kLanguage[];  // "auto" or the one language of every machine: zh-CN, zh-TW, en
// How long a connection may deliver nothing: the core's limit, shorter only in the copy the end-to-end
// cases run.
extern const int kNoDataLimit;
// How long a secure handshake, and a response's head, may take in all: likewise shorter only in that copy.
extern const int kHandshakeLimit;
extern const int kHeadLimit;
// The stretch of the rate floor (kRateFloorBytes in it): likewise shorter only in that copy.
extern const int kRateWindow;

}  // namespace updater::win
