// Inflating deflate data as it comes, for the compressed copies of release files and the streams of a
// patch: output is bounded by the size it must have, and anything past the stream's end is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "ports.h"

namespace updater {

// Data that is not what its format promises: damaged, truncated, too long, or reaching outside its bounds.
class CorruptDataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One zlib inflate stream.
class Inflater {
 public:
  enum class Wrapper { Raw, Gzip };
  explicit Inflater(Wrapper wrapper);
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Inflates from [input, input + inputSize) into [output, output + outputSize); moves input on past what it
  // used and returns how many bytes it wrote. Throws CorruptDataError on damaged data or input after the end.
  std::size_t Inflate(const char*& input, std::size_t& inputSize, char* output, std::size_t outputSize);
  bool Ended() const { return ended_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  bool ended_ = false;
};

// A compressed copy (one gzip member) arriving in pieces, written inflated to the target. The result must
// have exactly the given size.
class InflatingSink : public ByteSink {
 public:
  InflatingSink(ByteSink& target, std::uint64_t size);
  void Write(const char* data, std::size_t size) override;  // throws CorruptDataError
  // After the last piece: throws CorruptDataError unless the member ended with the whole result.
  void Finish();

 private:
  ByteSink& target_;
  std::uint64_t size_;
  std::uint64_t written_ = 0;
  Inflater inflater_{Inflater::Wrapper::Gzip};
};

}  // namespace updater
