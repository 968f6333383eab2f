#include "app.h"

#include <utility>

#include "settings.h"
#include "texts.h"

namespace updater::win {

Program::Program(HINSTANCE instance, Settings settings)
    : settings_(std::move(settings)),
      application_(instance),
      system_([this] { return application_.MainWindow(); }) {}

Program::~Program() = default;

void Program::Run() {
  try {
    application_.SetTitle(texts::kApplicationTitle);
    mainWindow_.emplace(application_);
    window_.emplace(application_, *mainWindow_);
    network_.emplace();
    client_.emplace(*network_);
    client_->SetNoDataLimit(kNoDataLimit);
    crypto_ = NewSystemCrypto();
    downloader_.emplace(*client_, system_, *window_, crypto_.get());
    run_.emplace(state_, system_, runSystem_, *window_, *downloader_, crypto_.get());
    mainWindow_->SetStartClickHandler([this] { run_->btn_UpdateClick(); });
    mainWindow_->SetUpdaterState(&state_);
    mainWindow_->SetBannerClickHandler([this] { system_.ShellOpen(settings_.HomePageURL, SW_SHOW, false); });

    FormCreate(settings_, state_, system_, *window_, *downloader_, crypto_.get());

    if (!application_.TerminateRequested()) {
      mainWindow_->Show();
      application_.Run();
    }
  } catch (...) {
    // Any failure of start-up or of the loop ends the program quietly.
  }
  try {
    // The close box and the tray's exit end the loop at any time: never in the middle of an install.
    if (run_) run_->FinishBeforeEnd();
  } catch (...) {
  }
  try {
    mainWindow_.reset();
  } catch (...) {
    // The window's destruction drops its own failures.
  }
}

}  // namespace updater::win
