// Fixtures with the application object and the main window on the test's thread, which is the UI thread
// (alone, or with an updater state and its tray requests watched), and a spy on a control's messages.
#pragma once

#include <commctrl.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "application.h"
#include "main_window.h"
#include "run/updater_state.h"
#include "tray_icon.h"
#include "win32.h"

namespace updater::win {

class UiTest : public ::testing::Test {
 protected:
  UiTest() : application_(::GetModuleHandleW(nullptr)) {
    mainWindow_.emplace(application_);
    mainWindow_->SetRunInProgressQuery([this] { return runInProgress_; });
  }

  ~UiTest() override {
    mainWindow_.reset();
    // What is left in the thread's queue, the quit message of a test that ended the application above all,
    // must not reach the next test.
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message != WM_QUIT) ::DispatchMessageW(&message);
    }
  }

  // Handles the UI thread's messages until done() holds; false when timeoutMs passed first.
  bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const ULONGLONG end = ::GetTickCount64() + timeoutMs;
    for (;;) {
      application_.ProcessMessages();
      if (done()) return true;
      if (::GetTickCount64() >= end) return false;
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
  }

  Application application_;
  std::optional<MainWindow> mainWindow_;
  bool runInProgress_ = false;  // what the window is told when it asks whether a run is under way
};

// The window as the tray sees it: the requests it sends to the shell, and the state it reads and frees.
class WatchedWindowTest : public UiTest {
 protected:
  WatchedWindowTest() {
    state_.List =
        ParseUpdateList("[RunData]\r\nTitleStr=Tarsel\r\nUpdateFileList=a.dll\r\nDeleteFileList=b.txt\r\n");
    Attach();
  }
  // The window goes first: its destruction still reports to the members below.
  ~WatchedWindowTest() override { mainWindow_.reset(); }

  // Watches the window's requests and gives it the state.
  void Attach() {
    mainWindow_->SetUpdaterState(&state_);
    mainWindow_->Tray().SetNotifier([this](DWORD request, FirstLayoutNotifyIconDataA& record) {
      requests_.push_back(request);
      records_.push_back(record);
      if (failRequests_) throw std::runtime_error("the shell refused");
    });
  }

  bool ApplicationVisible() const { return ::IsWindowVisible(application_.Handle()) != 0; }
  LRESULT Notify(LPARAM mouseMessage) {
    return ::SendMessageW(mainWindow_->Handle(), WM_TRAYNOTIFY, kTrayIconId, mouseMessage);
  }

  UpdaterState state_;
  std::vector<DWORD> requests_;
  std::vector<FirstLayoutNotifyIconDataA> records_;
  bool failRequests_ = false;
};

// Sees every message of one control before the control handles it.
class MessageSpy {
 public:
  using Observer = std::function<void(UINT message, WPARAM wParam, LPARAM lParam)>;

  MessageSpy(HWND control, Observer observer) : control_(control), observer_(std::move(observer)) {
    ::SetWindowSubclass(control_, &MessageSpy::Procedure, 1, reinterpret_cast<DWORD_PTR>(this));
  }
  ~MessageSpy() { ::RemoveWindowSubclass(control_, &MessageSpy::Procedure, 1); }
  MessageSpy(const MessageSpy&) = delete;
  MessageSpy& operator=(const MessageSpy&) = delete;

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                    DWORD_PTR self) {
    reinterpret_cast<MessageSpy*>(self)->observer_(message, wParam, lParam);
    return ::DefSubclassProc(window, message, wParam, lParam);
  }

  HWND control_;
  Observer observer_;
};

}  // namespace updater::win
