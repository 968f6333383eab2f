/*
 * Turns the macros given by the build into the constants that settings.h declares. The two URLs
 * have no default and stop the build when missing, while the other texts get a default here. Each
 * time limit takes the core's value unless its UPDATER_TEST_ macro replaces it at compile time.
 */
#include "settings.h"

#include "net/http.h"

#ifndef UPDATER_UPDATE_LIST_URL
#error "UPDATER_UPDATE_LIST_URL must be defined by the build"
#endif
#ifndef UPDATER_HOME_PAGE_URL
#error "UPDATER_HOME_PAGE_URL must be defined by the build"
#endif
#ifndef UPDATER_PUBLIC_KEYS
#define UPDATER_PUBLIC_KEYS ""
#endif
// Without a key the program takes any list unsigned: whatever builds it, that must be asked for by name.
#ifndef UPDATE_ALLOW_UNSIGNED
static_assert(
    sizeof(UPDATER_PUBLIC_KEYS) > 1,
    "no public key is built in: define UPDATER_PUBLIC_KEYS (the publisher's keys), or UPDATE_ALLOW_UNSIGNED "
    "for a program that takes unsigned update lists");
#endif
#ifndef UPDATER_ROOT_KEYS
#define UPDATER_ROOT_KEYS ""
#endif
#ifndef UPDATER_LANGUAGE
#define UPDATER_LANGUAGE "auto"
#endif
#ifndef UPDATER_PRODUCT
#define UPDATER_PRODUCT ""
#endif

namespace updater::win {

// A const at namespace scope is private to its source file unless an extern declaration came
// first, so these definitions need the include of settings.h to be visible to the rest of the
// program.
const char kUpdateListURL[] = UPDATER_UPDATE_LIST_URL;
const char kHomePageURL[] = UPDATER_HOME_PAGE_URL;
const char kPublicKeys[] = UPDATER_PUBLIC_KEYS;
const char kRootKeys[] = UPDATER_ROOT_KEYS;
const char kProduct[] = UPDATER_PRODUCT;
const char kLanguage[] = UPDATER_LANGUAGE;
#ifdef UPDATER_TEST_NO_DATA_LIMIT_MS
const int kNoDataLimit = UPDATER_TEST_NO_DATA_LIMIT_MS;
#else
const int kNoDataLimit = kNoDataLimitMs;
#endif
#ifdef UPDATER_TEST_HANDSHAKE_LIMIT_MS
const int kHandshakeLimit = UPDATER_TEST_HANDSHAKE_LIMIT_MS;
#else
const int kHandshakeLimit = kHandshakeLimitMs;
#endif
#ifdef UPDATER_TEST_HEAD_LIMIT_MS
const int kHeadLimit = UPDATER_TEST_HEAD_LIMIT_MS;
#else
const int kHeadLimit = kHeadLimitMs;
#endif
#ifdef UPDATER_TEST_RATE_WINDOW_MS
const int kRateWindow = UPDATER_TEST_RATE_WINDOW_MS;
#else
const int kRateWindow = kRateWindowMs;
#endif

}  // namespace updater::win
