// A sink that keeps what it is given, for tests of what a decoder or download writes.
#pragma once

#include <string>

#include "base/ports.h"

namespace updater::testing {

class StringSink : public ByteSink {
 public:
  void Write(const char* data, std::size_t size) override { bytes.append(data, size); }
  std::string bytes;
};

}  // namespace updater::testing
