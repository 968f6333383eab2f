// Progress of one body: the events the HTTP client sends while a body arrives, and the handler that turns
// them into the current-file bar.
#pragma once

#include <cstdint>

#include "base/ports.h"

namespace updater {

class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void BodyStarted(std::int64_t size) = 0;         // 0 when the size is not announced
  virtual void BodyProgressed(std::int64_t received) = 0;  // running total of this body
  virtual void BodyEnded() = 0;
};

class SilentProgress final : public ProgressSink {
 public:
  void BodyStarted(std::int64_t) override {}
  void BodyProgressed(std::int64_t) override {}
  void BodyEnded() override {}
};

// Drives a bar from a body's events. A bar takes 32-bit values, so a body over 2 GiB is shown coarser.
class CurrentFileProgress final : public ProgressSink {
 public:
  explicit CurrentFileProgress(ProgressBar& bar) : bar_(bar) {}

  void BodyStarted(std::int64_t size) override;
  void BodyProgressed(std::int64_t received) override;
  void BodyEnded() override;

 private:
  ProgressBar& bar_;
  int shift_ = 0;
};

// The window's current-file bar as a ProgressBar.
class CurrentFileBar final : public ProgressBar {
 public:
  explicit CurrentFileBar(Window& window) : window_(window) {}
  void SetMax(std::int32_t value) override { window_.SetBarMax(Bar::CurrentFile, value); }
  void SetPosition(std::int32_t value) override { window_.SetBarPosition(Bar::CurrentFile, value); }
  void ProcessMessages() override { window_.ProcessMessages(); }

 private:
  Window& window_;
};

}  // namespace updater
