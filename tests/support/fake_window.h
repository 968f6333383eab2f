// A window that records every effect the logic asks of it, in order.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/ports.h"

namespace updater::testing {

// The values a bar has before the logic sets any: a range of 0 to 100, at 0, moving by 1.
// FakeWindow does not check them against each other, so a position outside min and max is kept as
// given.
struct BarState {
  std::int32_t min = 0;
  std::int32_t max = 100;
  std::int32_t step = 1;
  std::int32_t position = 0;
};

// The arguments of one ShowBox call, kept together so that a test can match a text with its
// caption and icon.
struct ShownBox {
  std::string text;
  std::string caption;
  BoxIcon icon = BoxIcon::Error;
};

// State is public so that a test can prepare it before the logic runs and read it afterwards.
// Plain reads such as Caption and BarMax leave no line in log.
class FakeWindow : public Window {
 public:
  // The bytes are GBK, two for each character, so these four characters make a string of size 8.
  std::string caption = "\xC9\xFD\xBC\xB6\xB3\xCC\xD0\xF2";           // 升级程序
  std::string applicationTitle = "\xF4\xE1\xD6\xDB\xC9\xFD\xBC\xB6";  // 翎舟升级
  // Keeps this value until ShowVersionLine is called, which tells a line never shown from one
  // shown empty.
  std::string versionLine = "design";
  std::string statusText = "design";
  std::string cancelCaption = "design";
  // Both bars exist from the start with the defaults of BarState.
  std::map<Bar, BarState> bars{{Bar::CurrentFile, {}}, {Bar::Whole, {}}};
  bool updateButtonEnabled = true;
  bool cancelButtonEnabled = true;
  bool endsShortly = false;
  bool endRequested = false;
  bool closed = false;
  std::vector<ShownBox> boxes;        // message boxes, in order
  std::vector<std::string> messages;  // plain message dialogs
  std::vector<std::string> log;       // every effect, in order
  // Stands in for the program's handler of the start button; ClickStartButton runs it
  // synchronously, on the caller's thread.
  std::function<void()> onUpdateClick;
  bool failBarChanges = false;  // a bar that refuses every value

  std::string Caption() override { return caption; }
  void SetCaption(const std::string& text) override;
  std::string ApplicationTitle() override { return applicationTitle; }
  void SetApplicationTitle(const std::string& text) override;
  void ShowVersionLine(const std::string& text) override;
  void ShowStatus(const std::string& text) override;
  void SetBarMin(Bar bar, std::int32_t value) override;
  void SetBarMax(Bar bar, std::int32_t value) override;
  void SetBarStep(Bar bar, std::int32_t value) override;
  void SetBarPosition(Bar bar, std::int32_t value) override;
  void StepBar(Bar bar) override;
  std::int32_t BarMax(Bar bar) override { return bars[bar].max; }
  bool StartButtonEnabled() override { return updateButtonEnabled; }
  void SetStartButtonEnabled(bool enabled) override;
  void ClickStartButton() override;
  void SetCancelCaption(const std::string& text) override;
  void SetCancelButtonEnabled(bool enabled) override;
  void EndProgramShortly() override;
  void Refresh() override { log.push_back("Refresh"); }
  void Close() override;
  void RequestEnd() override;
  // Neither pumps messages nor logs, so calls to it cannot be seen in the recorded order.
  void ProcessMessages() override {}
  int ShowBox(const std::string& text, const std::string& caption, BoxIcon icon) override;
  void ShowMessage(const std::string& text) override;

 private:
  void BarChange(Bar bar, const std::string& what, std::int32_t value);
};

}  // namespace updater::testing
