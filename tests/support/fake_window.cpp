/*
 * Turns the logic's calls on its window into changed fields and lines in log, so a test can check
 * both the final state and the order of the effects. Changes to the bars share one path that can
 * be told to throw, and a click is passed on to a callback the test supplies. Nothing is drawn,
 * and no call waits for a user.
 */
#include "support/fake_window.h"

#include <stdexcept>

namespace updater::testing {
namespace {
const char* BarName(Bar bar) {
  return bar == Bar::CurrentFile ? "CurrentFileBar" : "WholeBar";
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
void FakeWindow::ShowVersionLine(const std::string& text) {
  versionLine = text;
  log.push_back("VersionLine=" + text);
}
void FakeWindow::ShowStatus(const std::string& text) {
  statusText = text;
  log.push_back("Status=" + text);
}
// Throws before anything is logged, and its callers change their BarState only after it returns,
// so a refused value leaves both the log and the bar as they were. Position 5 of Bar::Whole is
// logged as "WholeBar.Position=5".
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
  // The log gets the position after the step: from 0 with step 1 it reads "Stepped=1". The sum is
  // not held at max.
  BarChange(bar, "Stepped", state.position + state.step);
  state.position += state.step;
}
void FakeWindow::SetStartButtonEnabled(bool enabled) {
  updateButtonEnabled = enabled;
  log.push_back(std::string("StartButton.Enabled=") + (enabled ? "1" : "0"));
}
void FakeWindow::ClickStartButton() {
  log.push_back("StartButton.Click");
  // The click is logged before the callback runs, so the effects it causes follow
  // "StartButton.Click" in the log. An empty callback is skipped, since calling an empty
  // std::function throws.
  if (onUpdateClick) onUpdateClick();
}
void FakeWindow::SetCancelCaption(const std::string& text) {
  cancelCaption = text;
  log.push_back("CancelButton=" + text);
}
void FakeWindow::SetCancelButtonEnabled(bool enabled) {
  cancelButtonEnabled = enabled;
  log.push_back(std::string("CancelButton.Enabled=") + (enabled ? "1" : "0"));
}
void FakeWindow::EndProgramShortly() {
  endsShortly = true;
  log.push_back("EndShortly");
}
void FakeWindow::Close() {
  closed = true;
  log.push_back("Close");
}
void FakeWindow::RequestEnd() {
  endRequested = true;
  log.push_back("RequestEnd");
}
// Returns 1 at once, whatever is asked; log gets only the text, while boxes also keeps caption and
// icon.
int FakeWindow::ShowBox(const std::string& text, const std::string& boxCaption, BoxIcon icon) {
  boxes.push_back({text, boxCaption, icon});
  log.push_back("Box=" + text);
  return 1;
}
void FakeWindow::ShowMessage(const std::string& text) {
  messages.push_back(text);
  log.push_back("ShowMessage=" + text);
}

}  // namespace updater::testing
