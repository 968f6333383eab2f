#include "support/fake_window.h"

#include <stdexcept>

namespace updater::testing {
namespace {
const char* BarName(Bar bar) {
  return bar == Bar::CurrentFile ? "PB_Cur" : "PB_Whole";
}
}  // namespace

void FakeWindow::SetCaption(const std::string& text) {
  caption = text;
  log.push_back("Caption=" + text);
}
void FakeWindow::SetApplicationTitle(const std::string& text) {
  applicationTitle = text;
  log.push_back("Title=" + text);
}
void FakeWindow::SetVersionLine(const std::string& text) {
  versionLine = text;
  log.push_back("Panel1=" + text);
}
void FakeWindow::SetStatusText(const std::string& text) {
  statusText = text;
  log.push_back("Status=" + text);
}
void FakeWindow::BarChange(Bar bar, const std::string& what, std::int32_t value) {
  if (failBarChanges) throw std::runtime_error("the bar refuses the value");
  log.push_back(std::string(BarName(bar)) + "." + what + "=" + std::to_string(value));
}
void FakeWindow::SetBarMin(Bar bar, std::int32_t value) {
  BarChange(bar, "Min", value);
  bars[bar].min = value;
}
void FakeWindow::SetBarMax(Bar bar, std::int32_t value) {
  BarChange(bar, "Max", value);
  bars[bar].max = value;
}
void FakeWindow::SetBarStep(Bar bar, std::int32_t value) {
  BarChange(bar, "Step", value);
  bars[bar].step = value;
}
void FakeWindow::SetBarPosition(Bar bar, std::int32_t value) {
  BarChange(bar, "Position", value);
  bars[bar].position = value;
}
void FakeWindow::StepBar(Bar bar) {
  BarState& state = bars[bar];
  BarChange(bar, "StepIt", state.position + state.step);
  state.position += state.step;
}
void FakeWindow::SetStartButtonEnabled(bool enabled) {
  updateButtonEnabled = enabled;
  log.push_back(std::string("btn_Update.Enabled=") + (enabled ? "1" : "0"));
}
void FakeWindow::ClickStartButton() {
  log.push_back("btn_Update.Click");
  if (onUpdateClick) onUpdateClick();
}
void FakeWindow::SetCancelCaption(const std::string& text) {
  cancelCaption = text;
  log.push_back("Btn_Cancel=" + text);
}
void FakeWindow::SetCloseTimerEnabled(bool enabled) {
  closeTimerEnabled = enabled;
  log.push_back(std::string("TimerAppClose.Enabled=") + (enabled ? "1" : "0"));
}
void FakeWindow::Close() {
  closed = true;
  log.push_back("Close");
}
void FakeWindow::RequestEnd() {
  endRequested = true;
  log.push_back("RequestEnd");
}
int FakeWindow::MessageBox(const std::string& text, const std::string& boxCaption, int flags) {
  boxes.push_back({text, boxCaption, flags});
  log.push_back("MessageBox=" + text);
  return 1;
}
void FakeWindow::ShowMessage(const std::string& text) {
  messages.push_back(text);
  log.push_back("ShowMessage=" + text);
}

}  // namespace updater::testing
