/*
 * Lets code on other threads drive the main window while only the UI thread touches it. OnUiThread
 * runs an effect at once when already there, otherwise sends it over in a message and waits.
 * Frequent progress from other threads merges into pending_ under lock_ instead, and is applied by
 * a posted message, then by a timer while more keeps coming. Kept progress goes before each such
 * effect, so a caller's order holds. Once the main window is gone, target_ is null and effects are
 * skipped.
 */
#include "win32_window.h"

#include <exception>
#include <utility>

#include "base/support_log.h"
#include "control_ids.h"
#include "wide_text.h"

namespace updater::win {
namespace {

// Lives on the calling thread's stack; the UI thread may use its address because SendMessageW
// keeps that caller waiting.
struct CrossThreadCall {
  const std::function<void()>* effect;
  std::exception_ptr error;
};

}  // namespace

Win32Window::Win32Window(Application& application, MainWindow& mainWindow)
    : application_(application), mainWindow_(mainWindow), target_(mainWindow.Handle()) {
  application_.AssertUiThread();
  mainWindow_.SetAppMessageHandler([this](UINT message, WPARAM wParam, LPARAM lParam) {
    return HandleAppMessage(message, wParam, lParam);
  });
  // Clearing target_ makes later calls skip their effects, and emptying pending_ drops progress
  // that has no bar left to show it.
  mainWindow_.SetGoneHandler([this] {
    std::lock_guard guard(lock_);
    target_ = nullptr;
    pending_ = {};
  });
}

Win32Window::~Win32Window() {
  application_.AssertUiThread();
  // The handlers and the timer id hold this object's address, so they must go before it does.
  if (const HWND target = Target()) {
    ::KillTimer(target, reinterpret_cast<UINT_PTR>(this));
    mainWindow_.SetAppMessageHandler({});
    mainWindow_.SetGoneHandler({});
  }
}

HWND Win32Window::Target() {
  std::lock_guard guard(lock_);
  return target_;
}

void Win32Window::OnUiThread(const std::function<void()>& effect) {
  if (application_.IsUiThread()) {
    if (!Target()) return;
    // Kept progress goes first, otherwise an older value from a worker could later overwrite what
    // effect sets.
    ApplyPendingProgress();
    effect();
    return;
  }
  const HWND target = Target();
  if (!target) return;
  CrossThreadCall call{&effect, nullptr};
  // Fails without running the call when the window is destroyed meanwhile.
  ::SendMessageW(target, kInvokeMessage, 0, reinterpret_cast<LPARAM>(&call));
  if (call.error) std::rethrow_exception(call.error);
}

LRESULT Win32Window::HandleAppMessage(UINT message, WPARAM, LPARAM lParam) {
  switch (message) {
    case kInvokeMessage: {
      auto* call = reinterpret_cast<CrossThreadCall*>(lParam);
      try {
        ApplyPendingProgress();
        (*call->effect)();
      } catch (...) {
        // An exception must not pass through the system's message dispatch, so it is stored here
        // and OnUiThread rethrows it on the thread that asked.
        call->error = std::current_exception();
      }
      return 1;
    }
    case kProgressMessage: {
      ApplyPendingProgress();
      // Further values wait for the timer instead of posting again. Without a timer, the next one posts.
      const HWND target = Target();
      if (!target ||
          !::SetTimer(target, reinterpret_cast<UINT_PTR>(this), kProgressIntervalMs, &ProgressTimer)) {
        std::lock_guard guard(lock_);
        pending_.posted = false;
      }
      return 0;
    }
    default:
      return 0;
  }
}

void Win32Window::KeepProgress(const std::function<void(PendingProgress&)>& change) {
  std::lock_guard guard(lock_);
  // Reads target_ directly: Target() would lock the same mutex again, which std::mutex does not
  // allow.
  if (!target_) return;
  change(pending_);
  // One message stands for many values: of ten reports made before the UI thread gets to it, only
  // the first posts. A failed post leaves posted false, so the next report tries again.
  if (!pending_.posted) pending_.posted = ::PostMessageW(target_, kProgressMessage, 0, 0) != 0;
}

void Win32Window::ApplyPendingProgress() {
  PendingProgress taken;
  {
    // Everything is taken out under the lock and drawn after its release, so workers can keep new
    // values while the bars paint.
    std::lock_guard guard(lock_);
    if (!target_) return;
    taken.max = std::exchange(pending_.max, std::nullopt);
    taken.position = std::exchange(pending_.position, std::nullopt);
    taken.wholeSteps = std::exchange(pending_.wholeSteps, 0);
    taken.repaint = std::exchange(pending_.repaint, false);
  }
  ProgressBar bar = mainWindow_.CurrentFileBar();
  // The maximum goes first, because a position above the old one would be cut: going from maximum
  // 100 to a kept 500 with position 300 must end at 300, not 100.
  if (taken.max) bar.SetMax(*taken.max);
  if (taken.position) bar.SetPosition(*taken.position);
  ProgressBar whole = mainWindow_.WholeBar();
  for (int i = 0; i < taken.wholeSteps; ++i) whole.StepIt();
  if (taken.repaint) mainWindow_.Refresh();
  mainWindow_.ShowProgressInTray();
}

void CALLBACK Win32Window::ProgressTimer(HWND window, UINT, UINT_PTR id, DWORD) {
  auto* self = reinterpret_cast<Win32Window*>(id);
  bool waiting = false;
  {
    // The check and the reset share one lock. Were it released between them, a value kept there
    // would see posted still true, not post, and be left with no timer to apply it.
    std::lock_guard guard(self->lock_);
    waiting = self->pending_.Waiting();
    // Nothing came within an interval: the next value posts again.
    if (!waiting) self->pending_.posted = false;
  }
  if (waiting) {
    self->ApplyPendingProgress();
  } else {
    ::KillTimer(window, id);
  }
}

ProgressBar Win32Window::BarOf(Bar bar) const {
  return bar == Bar::CurrentFile ? mainWindow_.CurrentFileBar() : mainWindow_.WholeBar();
}

std::string Win32Window::Caption() {
  return Ask([this] { return mainWindow_.Caption(); }, std::string());
}

void Win32Window::SetCaption(const std::string& text) {
  OnUiThread([&] { mainWindow_.SetCaption(text); });
}

std::string Win32Window::ApplicationTitle() {
  return Ask([this] { return application_.Title(); }, std::string());
}

void Win32Window::SetApplicationTitle(const std::string& text) {
  OnUiThread([&] { application_.SetTitle(text); });
}

void Win32Window::ShowVersionLine(const std::string& text) {
  OnUiThread([&] { mainWindow_.SetControlText(control_id::kVersionPanel, text); });
}

void Win32Window::ShowStatus(const std::string& text) {
  OnUiThread([&] { mainWindow_.SetControlText(control_id::kStatusLabel, text); });
}

void Win32Window::SetBarMin(Bar bar, std::int32_t value) {
  OnUiThread([&] { BarOf(bar).SetMin(value); });
}

void Win32Window::SetBarMax(Bar bar, std::int32_t value) {
  if (bar == Bar::CurrentFile && !application_.IsUiThread()) {
    return KeepProgress([value](PendingProgress& pending) {
      // With position 400 kept, a new maximum of 300 leaves 300, and a later raise to 500 does not
      // bring 400 back.
      pending.max = value;
      // The bar cuts its position to a new maximum; a kept position is cut the same way.
      if (pending.position && *pending.position > value) pending.position = value;
    });
  }
  OnUiThread([&] { BarOf(bar).SetMax(value); });
}

void Win32Window::SetBarStep(Bar bar, std::int32_t value) {
  // Steps kept before this call are taken first, so they still move by the old step.
  OnUiThread([&] { BarOf(bar).SetStep(value); });
}

void Win32Window::SetBarPosition(Bar bar, std::int32_t value) {
  if (bar == Bar::CurrentFile && !application_.IsUiThread()) {
    return KeepProgress([value](PendingProgress& pending) { pending.position = value; });
  }
  OnUiThread([&] {
    BarOf(bar).SetPosition(value);
    if (bar == Bar::Whole) mainWindow_.ShowProgressInTray();
  });
}

void Win32Window::StepBar(Bar bar) {
  if (bar == Bar::Whole && !application_.IsUiThread()) {
    // Steps add up where positions replace each other: three steps kept before the next tick move
    // the bar three times.
    return KeepProgress([](PendingProgress& pending) { ++pending.wholeSteps; });
  }
  OnUiThread([&] { BarOf(bar).StepIt(); });
}

std::int32_t Win32Window::BarMax(Bar bar) {
  return Ask([&] { return BarOf(bar).Max(); }, std::int32_t{0});
}

bool Win32Window::StartButtonEnabled() {
  return Ask([this] { return mainWindow_.StartButtonEnabled(); }, false);
}

void Win32Window::SetStartButtonEnabled(bool enabled) {
  OnUiThread([&] { mainWindow_.SetStartButtonEnabled(enabled); });
}

void Win32Window::SetCancelButtonEnabled(bool enabled) {
  OnUiThread([&] { mainWindow_.SetCancelButtonEnabled(enabled); });
}

void Win32Window::ClickStartButton() {
  OnUiThread([this] { mainWindow_.OnStartButtonClick(); });
}

void Win32Window::SetCancelCaption(const std::string& text) {
  OnUiThread([&] { mainWindow_.SetControlText(control_id::kCancelButton, text); });
}

void Win32Window::EndProgramShortly() {
  OnUiThread([this] { mainWindow_.SetCloseTimerEnabled(true); });
}

void Win32Window::Refresh() {
  if (!application_.IsUiThread()) {
    return KeepProgress([](PendingProgress& pending) { pending.repaint = true; });
  }
  OnUiThread([this] { mainWindow_.Refresh(); });
}

void Win32Window::Close() {
  OnUiThread([this] { mainWindow_.Close(); });
}

void Win32Window::RequestEnd() {
  OnUiThread([this] { application_.Terminate(); });
}

void Win32Window::ProcessMessages() {
  // Another thread cannot pump the UI thread's messages, so for it this does nothing.
  if (application_.IsUiThread()) application_.ProcessMessages();
}

// Each box's text goes into the support log too: a run nobody watches (update-pack try) reports it.
int Win32Window::ShowBox(const std::string& text, const std::string& caption, BoxIcon icon) {
  // Logged on the calling thread before anything else, so the text is kept even when the window is
  // gone and no box appears.
  Log("box: " + text);
  return Ask(
      [&] {
        // A hidden main window is not made the owner. A calling worker waits until the box is
        // answered.
        const HWND owner = mainWindow_.Visible() ? mainWindow_.Handle() : nullptr;
        return ::MessageBoxW(owner, GbkToWide(text).c_str(), GbkToWide(caption).c_str(),
                             icon == BoxIcon::Error ? MB_ICONERROR : MB_ICONINFORMATION);
      },
      0);
}

void Win32Window::ShowMessage(const std::string& text) {
  Log("box: " + text);
  OnUiThread([&] {
    const HWND owner = mainWindow_.Visible() ? mainWindow_.Handle() : nullptr;
    ::MessageBoxW(owner, GbkToWide(text).c_str(), GbkToWide(application_.Title()).c_str(), MB_OK);
  });
}

}  // namespace updater::win
