// The Window port over the main window and the application. Calls from other threads are carried to the UI
// thread and run there in their callers' order; the caller waits for each. Progress from another thread is
// the exception (the current-file bar's values, the whole bar's steps, repaints): it is kept and applied
// soon, and always before that thread's next effect, so neither a download nor the step after each file
// waits on painting.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "application.h"
#include "base/ports.h"
#include "main_window.h"
#include "win32.h"

namespace updater::win {

// The private messages of the main window that carry the calls of other threads.
inline constexpr UINT kInvokeMessage = WM_APP + 1;    // lParam: the call; sent, the caller waits
inline constexpr UINT kProgressMessage = WM_APP + 2;  // posted: apply the kept progress
// While a worker keeps reporting, the bar takes its values at most this often: a fast download reports
// thousands of times a second, and waking the UI thread for each costs the download more than it shows.
inline constexpr UINT kProgressIntervalMs = 30;

class Win32Window final : public Window {
 public:
  // Made and destroyed on the UI thread. When the main window goes first, later calls are skipped.
  Win32Window(Application& application, MainWindow& mainWindow);
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  std::string Caption() override;
  void SetCaption(const std::string& text) override;
  std::string ApplicationTitle() override;
  void SetApplicationTitle(const std::string& text) override;
  void ShowVersionLine(const std::string& text) override;
  void ShowStatus(const std::string& text) override;

  void SetBarMin(Bar bar, std::int32_t value) override;
  void SetBarMax(Bar bar, std::int32_t value) override;
  void SetBarStep(Bar bar, std::int32_t value) override;
  void SetBarPosition(Bar bar, std::int32_t value) override;
  void StepBar(Bar bar) override;
  std::int32_t BarMax(Bar bar) override;

  bool StartButtonEnabled() override;
  void SetStartButtonEnabled(bool enabled) override;
  void ClickStartButton() override;
  void SetCancelCaption(const std::string& text) override;
  void SetCancelButtonEnabled(bool enabled) override;
  void EndProgramShortly() override;

  void Refresh() override;
  void Close() override;
  void RequestEnd() override;
  void ProcessMessages() override;

  int ShowBox(const std::string& text, const std::string& caption, BoxIcon icon) override;
  void ShowMessage(const std::string& text) override;

 private:
  struct PendingProgress {
    std::optional<std::int32_t> max;
    std::optional<std::int32_t> position;
    int wholeSteps = 0;    // steps of the whole bar not taken yet
    bool repaint = false;  // a Refresh not done yet
    bool posted = false;   // a kProgressMessage is on its way, or the interval timer runs
    bool Waiting() const { return max || position || wholeSteps > 0 || repaint; }
  };

  // Runs effect on the UI thread and returns once it has run; rethrows what it threw. Skipped when the main
  // window is gone.
  void OnUiThread(const std::function<void()>& effect);
  template <typename Result, typename Query>
  Result Ask(Query query, Result fallback) {
    Result result = std::move(fallback);
    OnUiThread([&] { result = query(); });
    return result;
  }

  LRESULT HandleAppMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // Changes the kept progress and makes sure a kProgressMessage or the timer will apply it.
  void KeepProgress(const std::function<void(PendingProgress&)>& change);
  void ApplyPendingProgress();
  static void CALLBACK ProgressTimer(HWND window, UINT message, UINT_PTR id, DWORD time);
  ProgressBar BarOf(Bar bar) const;
  HWND Target();

  Application& application_;
  MainWindow& mainWindow_;
  std::mutex lock_;
  HWND target_ = nullptr;  // the main window while it exists
  PendingProgress pending_;
};

}  // namespace updater::win
