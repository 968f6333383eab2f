/*
 * Builds the program's objects and carries them from start-up to the end. The constructor makes
 * only what logging needs: the application, the system port and the log file. Run then makes the
 * rest in order of dependence, from the windows through network and client to the downloader and
 * the update run, each given those before it. Start-up follows, then the message loop, and last
 * the ending of any run and of the main window.
 */
#include "program.h"

#include <utility>

#include "base/catalogue.h"
#include "base/own_files.h"
#include "release/control_file.h"
#include "release/paths.h"
#include "run/rights.h"
#include "settings.h"
#include "wide_text.h"

namespace updater::win {

// The clock is read once, so that all fields belong to the same moment.
std::string LogStamp() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  const struct {
    unsigned value;
    std::size_t width;
    char after;
  } fields[] = {{now.wYear, 4, '-'},   {now.wMonth, 2, '-'},  {now.wDay, 2, ' '},         {now.wHour, 2, ':'},
                {now.wMinute, 2, ':'}, {now.wSecond, 2, '.'}, {now.wMilliseconds, 3, ' '}};
  std::string stamp;
  for (const auto& field : fields) {
    const std::string digits = std::to_string(field.value);
    // Pads on the left with zeros: 7 milliseconds at width 3 become "007". A value already at its
    // width or wider stays whole.
    if (digits.size() < field.width) stamp.append(field.width - digits.size(), '0');
    stamp += digits;
    stamp += field.after;
  }
  return stamp + "[" + std::to_string(::GetCurrentThreadId()) + "]";
}

namespace {

// The user's interface language as Windows has it.
class Win32UserLanguage : public UserLanguage {
 public:
  std::uint16_t UiLanguageId() override { return ::GetUserDefaultUILanguage(); }
};

}  // namespace

// The main window is passed as a function because none exists until Run makes it. The log's path
// is asked of system_, so system_ must stay declared before logFile_.
Program::Program(HINSTANCE instance, Settings settings)
    : settings_(std::move(settings)),
      application_(instance),
      system_([this] { return application_.MainWindow(); }),
      logFile_(system_, FolderOf(system_.ModuleFileName()) + kStagingFolderName + "\\" + kLogFileName,
               LogStamp, GbkToUtf8) {}

Program::~Program() = default;

void Program::Run() {
  try {
    state_.InstallElevated = InstallNeedsElevation(rights_, FolderOf(system_.ModuleFileName()));
    Win32UserLanguage userLanguage;
    SetLanguage(ChooseLanguage(settings_.Language, system_, userLanguage));
    application_.SetTitle(Text(TextId::ApplicationTitle));
    mainWindow_.emplace(application_);
    window_.emplace(application_, *mainWindow_);
    network_.emplace(kHandshakeLimit);
    client_.emplace(*network_);
    client_->SetNoDataLimit(kNoDataLimit);
    client_->SetHeadLimit(kHeadLimit);
    client_->SetRateFloor(kRateFloorBytes, kRateWindow);
    proxyChooser_.emplace();
    client_->SetProxyChooser(&*proxyChooser_);
    client_->SetProxyLogon(&proxyLogon_);
    crypto_ = NewSystemCrypto();
    downloader_.emplace(*client_, system_, *window_, *crypto_);
    run_.emplace(state_, system_, runSystem_, *window_, *downloader_, *crypto_);
    // The handlers dereference run_, so they are set only after it has been made.
    mainWindow_->SetStartClickHandler([this] { run_->Start(); });
    mainWindow_->SetRunInProgressQuery([this] { return run_->InProgress(); });
    mainWindow_->SetCancelRunHandler([this] { return run_->Cancel(); });
    mainWindow_->SetUpdaterState(&state_);
    mainWindow_->SetBannerClickHandler([this] { system_.OpenPage(settings_.HomePageURL, PageOwner::None); });

    RunStartup(settings_, state_, system_, *window_, *downloader_, *crypto_, random_);

    if (!application_.TerminateRequested()) {
      mainWindow_->Show();
      application_.Run();
    }
  } catch (...) {
    LogIgnored("the program");  // any failure of start-up or of the loop ends the program quietly
  }
  // run_ is still empty when a failure above came before it was made.
  if (run_) run_->FinishBeforeEnd();  // never ends the program in the middle of an install
  try {
    // The run was given window_, which was built on the main window, so the window goes only after
    // the run has finished.
    mainWindow_.reset();
  } catch (...) {
    LogIgnored("destroying the main window");
  }
  Log("program: ended");
}

}  // namespace updater::win
