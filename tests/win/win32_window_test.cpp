/*
 * Checks that calls made on window_ from a worker thread take effect on the thread that runs the
 * message loop. The test body is that UI thread: it starts a worker, pumps messages with PumpUntil
 * until the worker reports through an atomic, then joins it and reads what was recorded. Message
 * spies on the controls record the thread, order and number of updates, while message boxes are
 * inspected by a third thread. The later tests cover how progress reports are merged and what
 * calls do once the main window is destroyed.
 */
#include "win32_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ui_fixture.h"
#include "wide_text.h"

namespace updater::win {
namespace {

// Filled by the watcher thread in BoxFromWorker and read only after that thread is joined, so the
// plain fields need no lock. If no box turns up, found stays false and the rest keep their
// defaults.
struct SeenBox {
  bool found = false;
  DWORD thread = 0;
  HWND owner = nullptr;
  bool callerWaiting = false;
  std::vector<std::wstring> texts;  // of its static controls
  int buttons = 0;
  bool icon = false;
};

BOOL CALLBACK CollectBoxChild(HWND child, LPARAM seen) {
  auto& box = *reinterpret_cast<SeenBox*>(seen);
  wchar_t className[32] = {};
  ::GetClassNameW(child, className, 32);
  if (_wcsicmp(className, L"Button") == 0) ++box.buttons;
  if (_wcsicmp(className, L"Static") == 0) {
    // The low style bits hold a static control's type as a number, not as separate flags, so they
    // are masked and compared whole. An icon control is asked for its image; the others give their
    // text.
    if ((::GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
      box.icon = box.icon || ::SendMessageW(child, STM_GETICON, 0, 0) != 0;
    } else {
      wchar_t text[256] = {};
      ::GetWindowTextW(child, text, 256);
      box.texts.emplace_back(text);
    }
  }
  // TRUE keeps the enumeration going to the next child.
  return TRUE;
}

class Win32WindowTest : public UiTest {
 protected:
  // The base fixture must already have application_ and mainWindow_ when this body runs, because
  // window_ is built on both.
  Win32WindowTest() { window_.emplace(application_, *mainWindow_); }
  ~Win32WindowTest() override { window_.reset(); }

  // Runs call on a worker thread while this thread handles messages; another thread finds the message box
  // titled caption, looks at it while the worker still waits, and presses its first button.
  template <typename Call>
  SeenBox BoxFromWorker(const std::wstring& caption, Call call);

  std::optional<Win32Window> window_;
};

template <typename Call>
SeenBox Win32WindowTest::BoxFromWorker(const std::wstring& caption, Call call) {
  // Three threads share these locals by reference, so both joins must come before the return. The
  // watcher looks every 10 ms up to 500 times, about 5 seconds, which ends before the 10 second
  // pump below does.
  SeenBox seen;
  std::atomic<bool> returned{false};
  std::thread watcher([&] {
    HWND box = nullptr;
    for (int i = 0; i < 500 && !box; ++i) {
      box = ::FindWindowW(L"#32770", caption.c_str());
      if (!box) ::Sleep(10);
    }
    if (!box) return;
    seen.found = true;
    seen.thread = ::GetWindowThreadProcessId(box, nullptr);
    seen.owner = ::GetWindow(box, GW_OWNER);
    ::EnumChildWindows(box, &CollectBoxChild, reinterpret_cast<LPARAM>(&seen));
    ::Sleep(200);
    // The pause before this gives a call that doesn't wait time to return and set the flag. If it
    // is still unset, the worker is held by the open box.
    seen.callerWaiting = !returned.load();
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
  });
  std::thread worker([&] {
    call();
    returned = true;
  });
  EXPECT_TRUE(PumpUntil([&] { return returned.load(); }, 10000)) << "the box was never closed";
  watcher.join();
  worker.join();
  return seen;
}

TEST_F(Win32WindowTest, WorkerEffectsRunOnTheUiThreadInTheWorkersOrder) {
  std::vector<std::pair<DWORD, std::wstring>> statusTexts;
  MessageSpy spy(mainWindow_->Control(control_id::kStatusLabel), [&](UINT message, WPARAM, LPARAM lParam) {
    // The spy runs on the thread that handles the message, so the id taken here shows where the
    // text was applied. The text is copied because the pointer is only good during the message.
    if (message == WM_SETTEXT)
      statusTexts.emplace_back(::GetCurrentThreadId(), reinterpret_cast<const wchar_t*>(lParam));
  });
  DWORD clickThread = 0;
  mainWindow_->SetStartClickHandler([&] { clickThread = ::GetCurrentThreadId(); });

  std::string titleSeen;
  std::int32_t maxSeen = 0;
  bool enabledSeen = true;
  std::thread worker([&] {
    for (int i = 0; i < 30; ++i) window_->ShowStatus(std::to_string(i));
    window_->ClickStartButton();
    window_->SetApplicationTitle("T");
    titleSeen = window_->ApplicationTitle();
    window_->SetBarMax(Bar::Whole, 7);
    maxSeen = window_->BarMax(Bar::Whole);
    window_->SetStartButtonEnabled(false);
    enabledSeen = window_->StartButtonEnabled();
    window_->RequestEnd();  // the quit message reaches the UI loop only when posted from the UI thread
  });
  // The end request is the worker's last call, so once the quit arrives the earlier effects should
  // have been applied.
  EXPECT_TRUE(PumpUntil([this] { return application_.QuitReceived(); }, 10000));
  worker.join();

  const DWORD uiThread = ::GetCurrentThreadId();
  // Stops the test here on a wrong count, since the loop below indexes 0 to 29.
  ASSERT_EQ(statusTexts.size(), 30u);
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(statusTexts[static_cast<std::size_t>(i)].first, uiThread);
    EXPECT_EQ(statusTexts[static_cast<std::size_t>(i)].second, std::to_wstring(i));
  }
  EXPECT_EQ(clickThread, uiThread);
  EXPECT_EQ(titleSeen, "T");
  EXPECT_EQ(application_.Title(), "T");
  EXPECT_EQ(maxSeen, 7);
  EXPECT_FALSE(enabledSeen);
}

TEST_F(Win32WindowTest, FailureOnTheUiThreadReachesTheWorker) {
  // Thrown on the UI thread inside the click, yet expected in the worker's catch below with its
  // type and text kept.
  mainWindow_->SetStartClickHandler([] { throw std::runtime_error("refused"); });
  std::string caught;
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    try {
      window_->ClickStartButton();
    } catch (const std::runtime_error& error) {
      caught = error.what();
    }
    // A second call after the failure shows that the worker can still reach the window.
    window_->ShowStatus("after");
    finished = true;
  });
  EXPECT_TRUE(PumpUntil([&] { return finished.load(); }, 10000));
  worker.join();
  EXPECT_EQ(caught, "refused");
  EXPECT_EQ(mainWindow_->ControlText(control_id::kStatusLabel), "after");
}

TEST_F(Win32WindowTest, MessageBoxFromTheWorkerIsShownByTheUiThreadAndWaited) {
  // Hidden has to come first, as nothing hides the window again after Show. Each pass has its own
  // caption, so the search can't match the other pass's box.
  for (const bool shown : {false, true}) {
    SCOPED_TRACE(shown ? "window shown" : "window hidden");
    if (shown) mainWindow_->Show();
    const std::wstring caption = shown ? L"box shown" : L"box hidden";
    int answer = -1;
    const SeenBox seen = BoxFromWorker(
        caption, [&] { answer = window_->ShowBox("hello", WideToGbk(caption), BoxIcon::Information); });
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.thread, ::GetCurrentThreadId());
    // A hidden main window must not own the box; a shown one must.
    EXPECT_EQ(seen.owner, shown ? mainWindow_->Handle() : nullptr);
    EXPECT_TRUE(seen.callerWaiting);
    EXPECT_EQ(answer, IDOK);
    EXPECT_NE(std::find(seen.texts.begin(), seen.texts.end(), L"hello"), seen.texts.end());
    EXPECT_TRUE(seen.icon);
  }
}

TEST_F(Win32WindowTest, ShowMessageHasTheApplicationTitleOneButtonAndNoIcon) {
  // The title is set as GBK bytes, two per character, while the watcher searches for the same text
  // as wide characters. Finding the box therefore also checks the conversion.
  application_.SetTitle("\xF4\xE1\xD6\xDB\xC9\xFD\xBC\xB6");  // 翎舟升级
  const SeenBox seen =
      BoxFromWorker(L"\u7FCE\u821F\u5347\u7EA7", [&] { window_->ShowMessage("missing list"); });
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.thread, ::GetCurrentThreadId());
  EXPECT_TRUE(seen.callerWaiting);
  EXPECT_EQ(seen.buttons, 1);
  EXPECT_FALSE(seen.icon);
  EXPECT_NE(std::find(seen.texts.begin(), seen.texts.end(), L"missing list"), seen.texts.end());
}

TEST_F(Win32WindowTest, WorkerProgressIsCoalescedAndAppliedBeforeItsNextEffect) {
  const HWND bar = mainWindow_->Control(control_id::kCurrentFileBar);
  int barUpdates = 0;
  MessageSpy barSpy(bar, [&](UINT message, WPARAM, LPARAM) {
    if (message == PBM_SETPOS || message == PBM_SETRANGE32) ++barUpdates;
  });
  const HWND whole = mainWindow_->Control(control_id::kWholeBar);
  std::optional<std::pair<LRESULT, LRESULT>> barAtStatus;  // position, maximum
  LRESULT wholeAtStatus = -1;
  MessageSpy labelSpy(mainWindow_->Control(control_id::kStatusLabel), [&](UINT message, WPARAM, LPARAM) {
    if (message == WM_SETTEXT) {
      // Both values are sampled while the status text is being set, which is what proves the
      // order. FALSE asks PBM_GETRANGE for the upper limit.
      barAtStatus.emplace(::SendMessageW(bar, PBM_GETPOS, 0, 0), ::SendMessageW(bar, PBM_GETRANGE, FALSE, 0));
      wholeAtStatus = ::SendMessageW(whole, PBM_GETPOS, 0, 0);
    }
  });
  ::SendMessageW(whole, PBM_SETRANGE32, 0, 100);
  ::SendMessageW(whole, PBM_SETSTEP, 1, 0);

  KernelHandle progressDone(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    window_->SetBarMax(Bar::CurrentFile, 1000);
    for (int i = 1; i <= 1000; ++i) {
      window_->SetBarPosition(Bar::CurrentFile, i);
      // One file done every hundred: the whole bar's step and a repaint, as the run makes them.
      if (i % 100 == 0) {
        window_->StepBar(Bar::Whole);
        window_->Refresh();
      }
    }
    ::SetEvent(progressDone.Get());
    // Comes after the event because this call may wait for the UI thread, which doesn't pump until
    // the event is set.
    window_->ShowStatus("next");
    finished = true;
  });

  // The UI thread is busy meanwhile: the worker must not wait for it while it reports progress.
  ASSERT_EQ(::WaitForSingleObject(progressDone.Get(), 10000), WAIT_OBJECT_0);
  // Counts and removes the queued progress messages, so the values checked later can't depend on
  // the ones taken out here.
  int queued = 0;
  MSG message;
  while (::PeekMessageW(&message, mainWindow_->Handle(), kProgressMessage, kProgressMessage, PM_REMOVE))
    ++queued;
  EXPECT_LE(queued, 1) << "progress flooded the queue";

  EXPECT_TRUE(PumpUntil([&] { return finished.load(); }, 10000));
  worker.join();
  ASSERT_TRUE(barAtStatus.has_value());
  EXPECT_EQ(barAtStatus->first, 1000) << "the status text came before the progress reported earlier";
  EXPECT_EQ(barAtStatus->second, 1000);
  // Steps of 1 from 0, one per hundred of 1000 reports, make 10. Merging may drop intermediate
  // positions but must not drop steps.
  EXPECT_EQ(wholeAtStatus, 10) << "the whole bar's steps came after the status text or were lost";
  EXPECT_LE(barUpdates, 4);
}

TEST_F(Win32WindowTest, SteadyWorkerProgressIsShownAFewDozenTimesASecondAndItsLastValueArrives) {
  const HWND bar = mainWindow_->Control(control_id::kCurrentFileBar);
  int barUpdates = 0;
  MessageSpy barSpy(bar, [&](UINT message, WPARAM, LPARAM) {
    if (message == PBM_SETPOS) ++barUpdates;
  });

  std::atomic<bool> finished{false};
  const ULONGLONG begin = ::GetTickCount64();
  std::thread worker([&] {
    // The loop's positions run from 1 to 99999 and then wrap to 1, so they never equal 0. The
    // final 0 can thus be told from every earlier report.
    window_->SetBarMax(Bar::CurrentFile, 100000);
    // Half a second of reports as fast as a loopback download makes them, while the UI thread is free.
    for (int i = 0; ::GetTickCount64() - begin < 500; ++i)
      window_->SetBarPosition(Bar::CurrentFile, i % 99999 + 1);
    // The end of a body, with no later call to carry it to the bar.
    window_->SetBarPosition(Bar::CurrentFile, 0);
    finished = true;
  });
  EXPECT_TRUE(PumpUntil([&] { return finished.load(); }, 10000));
  worker.join();
  const auto elapsed = static_cast<int>(::GetTickCount64() - begin);

  // The worker may finish before its last position is applied, so pumping goes on for up to 2
  // seconds.
  EXPECT_TRUE(PumpUntil([&] { return ::SendMessageW(bar, PBM_GETPOS, 0, 0) == 0; }, 2000))
      << "the last position stayed behind";
  EXPECT_GE(barUpdates, 2);
  // One update per interval, plus 3 for those at the edges, such as a last one arriving after
  // elapsed was taken. If the interval were 50 ms, 500 ms would allow 13.
  EXPECT_LE(barUpdates, elapsed / static_cast<int>(kProgressIntervalMs) + 3) << "over " << elapsed << " ms";
}

TEST_F(Win32WindowTest, CallsAfterTheWindowIsGoneAreSkipped) {
  int clicks = 0;
  mainWindow_->SetStartClickHandler([&] { ++clicks; });

  // A worker that keeps calling while the window goes away under it.
  std::atomic<bool> stop{false};
  std::atomic<int> callsAfterGone{0};
  std::atomic<bool> gone{false};
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    for (int i = 0; !stop.load(); ++i) {
      // Read before the calls, so a counted round lies wholly after the window's destruction.
      const bool wasGone = gone.load();
      window_->ShowStatus(std::to_string(i));
      window_->SetBarPosition(Bar::CurrentFile, i % 100);
      window_->StepBar(Bar::Whole);
      if (wasGone) ++callsAfterGone;
    }
    // With the window gone, queries give empty text or 0, and ShowBox returns 0 at once instead of
    // a button id.
    EXPECT_EQ(window_->Caption(), "");
    EXPECT_EQ(window_->BarMax(Bar::Whole), 0);
    EXPECT_EQ(window_->ShowBox("not shown", "none", BoxIcon::Error), 0);
    window_->ShowMessage("not shown");
    window_->ClickStartButton();
    window_->Close();
    window_->RequestEnd();
    finished = true;
  });

  // The condition is never true, so this just pumps for 200 ms and lets the worker make calls
  // while the window still exists.
  PumpUntil([] { return false; }, 200);
  mainWindow_.reset();
  gone = true;
  // Pumping continues after the destruction, and more than 50 full rounds show that the worker
  // isn't left waiting for a window that no longer answers.
  EXPECT_TRUE(PumpUntil([&] { return callsAfterGone.load() > 50; }, 10000));
  stop = true;
  EXPECT_TRUE(PumpUntil([&] { return finished.load(); }, 10000));
  worker.join();

  // The worker clicks only after leaving its loop, when the window is already gone, so the handler
  // must never have run.
  EXPECT_EQ(clicks, 0);
  EXPECT_FALSE(application_.TerminateRequested());
  // The same calls on the UI thread are skipped too.
  window_->ShowStatus("x");
  window_->SetBarPosition(Bar::CurrentFile, 1);
  EXPECT_EQ(window_->Caption(), "");
  EXPECT_EQ(window_->ApplicationTitle(), "");
  window_->Close();
  EXPECT_FALSE(application_.TerminateRequested());
}

}  // namespace
}  // namespace updater::win
