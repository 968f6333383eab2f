// A fixture with the application object and the main window on the test's thread, which is the UI thread,
// and a spy on a control's messages.
#pragma once

#include <commctrl.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "application.h"
#include "form_main.h"
#include "win32.h"

namespace updater::win {

class UiTest : public ::testing::Test {
 protected:
  UiTest() : application_(::GetModuleHandleW(nullptr)) { form_.emplace(application_); }

  ~UiTest() override {
    form_.reset();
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
  std::optional<TFormMain> form_;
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
