/*
 * Fits a body's 64-bit byte counts to a 32-bit bar: BodyStarted picks the shift that
 * BodyProgressed then reuses.
 */
#include "base/progress.h"

#include <algorithm>
#include <limits>

namespace updater {
namespace {

// Halves until the value fits: 3 GiB gives 1, 2147483647 gives 0.
int ShiftFor(std::int64_t maximum) {
  int shift = 0;
  while ((maximum >> shift) > std::numeric_limits<std::int32_t>::max()) ++shift;
  return shift;
}

}  // namespace

void CurrentFileProgress::BodyStarted(std::int64_t size) {
  const std::int64_t maximum = size > 0 ? size : 0;
  shift_ = ShiftFor(maximum);
  bar_.SetMax(static_cast<std::int32_t>(maximum >> shift_));
}

void CurrentFileProgress::BodyProgressed(std::int64_t received) {
  const std::int64_t position = received >> shift_;
  // An unannounced size leaves the shift 0, so totals past the 32-bit range are capped.
  bar_.SetPosition(
      static_cast<std::int32_t>(std::min<std::int64_t>(position, std::numeric_limits<std::int32_t>::max())));
  bar_.ProcessMessages();
}

void CurrentFileProgress::BodyEnded() {
  bar_.SetPosition(0);
}

}  // namespace updater
