// The program entry. Without arguments, the updater; with kElevatedInstallArgument, its install step with
// administrator rights, which the updater starts itself. The process always ends normally.
#include <shellapi.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "elevated_install_program.h"
#include "program.h"
#include "release/update_list.h"
#include "run/elevated_install.h"
#include "settings.h"
#include "win32.h"  // before the shell header

namespace {

// The program's own arguments, after its path.
std::vector<std::wstring> Arguments() {
  int count = 0;
  const std::unique_ptr<LPWSTR, decltype(&::LocalFree)> arguments(
      ::CommandLineToArgvW(::GetCommandLineW(), &count), &::LocalFree);
  std::vector<std::wstring> result;
  for (int i = 1; arguments && i < count; ++i) result.emplace_back(arguments.get()[i]);
  return result;
}

bool Has(const std::vector<std::wstring>& arguments, const char* argument) {
  const std::wstring wide(argument, argument + std::char_traits<char>::length(argument));
  return std::find(arguments.begin(), arguments.end(), wide) != arguments.end();
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  try {
    updater::Settings settings{
        updater::win::kUpdateListURL, updater::win::kHomePageURL, {}, updater::win::kProduct};
    updater::SplitString(updater::win::kPublicKeys, ",", &settings.PublicKeys);
    const std::vector<std::wstring> arguments = Arguments();
    if (Has(arguments, updater::kElevatedInstallArgument)) {
      ::ExitProcess(static_cast<UINT>(
          updater::win::RunElevatedInstallProgram(settings, Has(arguments, updater::kNeedRunArgument))));
    }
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
