// The program entry: no arguments; the process always ends normally.
#include <utility>

#include "program.h"
#include "release/update_list.h"
#include "settings.h"
#include "win32.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  try {
    updater::Settings settings{updater::win::kUpdateListURL,
                               updater::win::kHomePageURL,
                               {},
                               updater::win::kProduct,
                               updater::win::kLanguage};
    updater::SplitString(updater::win::kPublicKeys, ",", &settings.PublicKeys);
    updater::win::Program program(instance, std::move(settings));
    program.Run();
    // An update run's worker is never waited for and may still be using what the program holds: the
    // process ends here, with all of it still in place.
    ::ExitProcess(0);
  } catch (...) {
    // Nothing reaches the user from this boundary.
  }
  return 0;
}
