#include "settings.h"

#ifndef UPDATER_UPDATE_LIST_URL
#error "UPDATER_UPDATE_LIST_URL must be defined by the build"
#endif
#ifndef UPDATER_HOME_PAGE_URL
#error "UPDATER_HOME_PAGE_URL must be defined by the build"
#endif
#ifndef UPDATER_PUBLIC_KEY
#define UPDATER_PUBLIC_KEY ""
#endif

namespace updater::win {

const char kUpdateListURL[] = UPDATER_UPDATE_LIST_URL;
const char kHomePageURL[] = UPDATER_HOME_PAGE_URL;
const char kPublicKey[] = UPDATER_PUBLIC_KEY;

}  // namespace updater::win
