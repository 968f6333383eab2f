/*
 * Builds the program's objects, runs start-up and then the message loop, and ends in a fixed
 * order. In Run the form, the window over it, the network client, the downloader and the run
 * object are made one after another, because later ones take references to earlier ones. An
 * exception from any of this is logged, and the closing steps follow either way.
 */
#include "app.h"

#include <utility>

#include "control_file.h"
#include "paths.h"
#include "settings.h"
#include "text.h"
#include "texts.h"

namespace updater::win {
namespace {

// Pads with zeros on the left and never cuts: 7 at width 3 gives 007, while 2026 at width 2 stays
// 2026.
void AppendDigits(std::string& text, unsigned value, std::size_t width) {
  const std::string digits = std::to_string(value);
  if (digits.size() < width) text.append(width - digits.size(), '0');
  text += digits;
}

// "2026-12-16 13:50:31.123 [500]": local time and the thread's id.
std::string LogStamp() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  std::string stamp;
  AppendDigits(stamp, now.wYear, 4);
  stamp += '-';
  AppendDigits(stamp, now.wMonth, 2);
  stamp += '-';
  AppendDigits(stamp, now.wDay, 2);
  stamp += ' ';
  AppendDigits(stamp, now.wHour, 2);
  stamp += ':';
  AppendDigits(stamp, now.wMinute, 2);
  stamp += ':';
  AppendDigits(stamp, now.wSecond, 2);
  stamp += '.';
  AppendDigits(stamp, now.wMilliseconds, 3);
  return stamp + " [" + std::to_string(::GetCurrentThreadId()) + "]";
}

}  // namespace

Program::Program(HINSTANCE instance, Settings settings)
    : settings_(std::move(settings)),
      application_(instance),
      system_([this] { return application_.MainWindow(); }),
      logFile_(system_,
               FolderOf(system_.ModuleFileName()) + kStagingFolderName + "\\" + kLogFileName,
               LogStamp, GbkToUtf8) {}

Program::~Program() = default;

void Program::Run() {
  try {
    application_.SetTitle(texts::kApplicationTitle);
    form_.emplace(application_);
    window_.emplace(application_, *form_);
    network_.emplace();
    client_.emplace(*network_);
    client_->SetNoDataLimit(kNoDataLimit);
    client_->SetRateFloor(kRateFloorBytes, kRateWindow);
    crypto_ = NewSystemCrypto();
    downloader_.emplace(*client_, system_, *window_, *crypto_);
    run_.emplace(state_, system_, runSystem_, *window_, *downloader_, *crypto_);
    form_->SetUpdateClickHandler([this] { run_->Start(); });
    form_->SetUpdaterState(&state_);
    form_->SetImageClickHandler([this] { system_.ShellOpen(settings_.HomePageURL, SW_SHOW, false); });

    RunStartup(settings_, state_, system_, *window_, *downloader_, *crypto_);

    // Start-up may already have asked for the end; the form is then never shown and the loop never
    // entered.
    if (!application_.TerminateRequested()) {
      form_->Show();
      application_.Run();
    }
  } catch (...) {
    LogIgnored("the program");  // any failure of start-up or of the loop ends the program quietly
  }
  // run_ is empty when an earlier step threw. The form is destroyed only after this call, because
  // run_ was given window_, which was given the form.
  if (run_) run_->FinishBeforeEnd();  // never ends the program in the middle of an install
  try {
    form_.reset();
  } catch (...) {
    LogIgnored("destroying the main window");
  }
  Log("program: ended");
}

}  // namespace updater::win
