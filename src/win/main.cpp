// The program entry. Without arguments, the updater; with kElevatedInstallArgument, its install step with
// administrator rights, which the updater starts itself. The process always ends normally.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "elevated_install_program.h"
#include "program.h"
#include "release/update_list.h"
#include "run/elevated_install.h"
#include "settings.h"
#include "win32.h"

namespace {

// The program's own arguments, after its path: plain words, as the updater gives them to its install step.
std::vector<std::wstring> Arguments() {
  const std::wstring line = ::GetCommandLineW();
  std::size_t at = 0;
  // The program's path, quoted or not.
  if (!line.empty() && line[0] == L'"') {
    at = line.find(L'"', 1);
    at = at == std::wstring::npos ? line.size() : at + 1;
  } else {
    at = line.find_first_of(L" \t");
    if (at == std::wstring::npos) at = line.size();
  }
  std::vector<std::wstring> arguments;
  while (at < line.size()) {
    const std::size_t start = line.find_first_not_of(L" \t", at);
    if (start == std::wstring::npos) break;
    at = line.find_first_of(L" \t", start);
    if (at == std::wstring::npos) at = line.size();
    arguments.push_back(line.substr(start, at - start));
  }
  return arguments;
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
    settings.Language = updater::win::kLanguage;
    updater::SplitString(updater::win::kPublicKeys, ",", &settings.PublicKeys);
    updater::SplitString(updater::win::kRootKeys, ",", &settings.RootKeys);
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
