/*
 * Turns each property of the bar into a window message to the control. No value is kept here, so a
 * getter reports what the control holds at that moment.
 */
#include "progress_bar.h"

// The common controls header needs the Windows types first.
#include <commctrl.h>

namespace updater::win {
namespace {

// The value is widened with its sign: the low 32 bits of -1 still read as -1.
WPARAM AsWParam(std::int32_t value) {
  return static_cast<WPARAM>(static_cast<std::intptr_t>(value));
}
LPARAM AsLParam(std::int32_t value) {
  return static_cast<LPARAM>(value);
}

}  // namespace

std::int32_t ProgressBar::Min() const {
  // TRUE asks for the low limit, FALSE for the high one.
  return static_cast<std::int32_t>(::SendMessageW(control_, PBM_GETRANGE, TRUE, 0));
}

std::int32_t ProgressBar::Max() const {
  return static_cast<std::int32_t>(::SendMessageW(control_, PBM_GETRANGE, FALSE, 0));
}

std::int32_t ProgressBar::Position() const {
  return static_cast<std::int32_t>(::SendMessageW(control_, PBM_GETPOS, 0, 0));
}

// The message sets both limits, so the other is read back first: with 0 to 100, SetMin(10) sends
// 10 and 100.
void ProgressBar::SetMin(std::int32_t value) {
  ::SendMessageW(control_, PBM_SETRANGE32, AsWParam(value), AsLParam(Max()));
}

void ProgressBar::SetMax(std::int32_t value) {
  ::SendMessageW(control_, PBM_SETRANGE32, AsWParam(Min()), AsLParam(value));
}

void ProgressBar::SetStep(std::int32_t value) {
  ::SendMessageW(control_, PBM_SETSTEP, AsWParam(value), 0);
}

void ProgressBar::SetPosition(std::int32_t value) {
  ::SendMessageW(control_, PBM_SETPOS, AsWParam(value), 0);
}

void ProgressBar::StepIt() {
  ::SendMessageW(control_, PBM_STEPIT, 0, 0);
}

}  // namespace updater::win
