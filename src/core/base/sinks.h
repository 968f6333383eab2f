// Small byte sinks: one that keeps a body in memory and one that drops it.
#pragma once

#include <cstddef>
#include <string>

#include "base/ports.h"

namespace updater {

class StringSink final : public ByteSink {
 public:
  void Write(const char* data, std::size_t size) override { bytes.append(data, size); }
  std::string bytes;
};

class DiscardSink final : public ByteSink {
 public:
  void Write(const char*, std::size_t) override {}
};

}  // namespace updater
