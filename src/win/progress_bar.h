// A progress bar control seen through the properties the update logic uses.
#pragma once

#include <cstdint>

#include "win32.h"

namespace updater::win {

class ProgressBar {
 public:
  explicit ProgressBar(HWND control) : control_(control) {}
  std::int32_t Min() const;
  std::int32_t Max() const;
  std::int32_t Position() const;
  void SetMin(std::int32_t value);
  void SetMax(std::int32_t value);
  void SetStep(std::int32_t value);
  void SetPosition(std::int32_t value);
  void StepIt();

 private:
  HWND control_;
};

}  // namespace updater::win
