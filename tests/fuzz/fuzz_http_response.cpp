// Feeds arbitrary bytes to HttpClient::Get as the server's answer. The first byte sets the size of the pieces
// in which the bytes arrive. Beyond memory errors and undefined behaviour, it checks the progress series:
// every begin has its end, totals grow within a series and stay within a known size.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/errors.h"
#include "net/http.h"

namespace {

using namespace updater;

// Replays the input without owning it. Ten bytes in pieces of four arrive as 4, 4, 2 and then 0,
// which stands for the end of the connection. Sent data is dropped and waiting succeeds at once,
// so a run never blocks.
class ScriptedSocket : public Socket {
 public:
  ScriptedSocket(const char* data, std::size_t size, std::size_t piece)
      : data_(data), size_(size), piece_(piece) {}
  std::size_t Receive(char* out, std::size_t size) override {
    const std::size_t count = std::min({size, piece_, size_ - offset_});
    std::memcpy(out, data_ + offset_, count);
    offset_ += count;
    return count;
  }
  void SendAll(const char*, std::size_t) override {}
  bool WaitReadable(int) override { return true; }

 private:
  const char* data_;
  std::size_t size_;
  std::size_t piece_;
  std::size_t offset_ = 0;
};

class OneAnswer : public Network {
 public:
  OneAnswer(const char* data, std::size_t size, std::size_t piece)
      : data_(data), size_(size), piece_(piece) {}
  // The input is a single answer, so any further connection, for example after a redirect, ends in
  // a NetworkError that the target catches.
  std::unique_ptr<Socket> Connect(const std::string&, std::uint16_t, int) override {
    if (used_) throw NetworkError("no second connection");
    used_ = true;
    return std::make_unique<ScriptedSocket>(data_, size_, piece_);
  }

 private:
  const char* data_;
  std::size_t size_;
  std::size_t piece_;
  bool used_ = false;
};

class CountingSink : public ByteSink {
 public:
  void Write(const char*, std::size_t size) override { written += size; }
  std::size_t written = 0;
};

class CheckedProgress : public ProgressSink {
 public:
  void BodyStarted(std::int64_t max) override {
    Check(!open_ && max >= 0);
    open_ = true;
    max_ = max;
    last_ = 0;
  }
  // Counts must grow strictly; a repeated one stops the run. A maximum of 0 means the size is
  // unknown, and then there is no upper limit.
  void BodyProgressed(std::int64_t count) override {
    Check(open_ && count > last_ && (max_ == 0 || count <= max_));
    last_ = count;
  }
  void BodyEnded() override {
    Check(open_);
    open_ = false;
  }
  void Finished() const { Check(!open_); }

 private:
  static void Check(bool condition) {
    if (!condition) std::abort();
  }
  bool open_ = false;
  std::int64_t max_ = 0;
  std::int64_t last_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Zero would make Receive report the end at once, so it stands for delivery in one piece.
  const std::size_t piece = data[0] == 0 ? size : data[0];
  const char* answer = reinterpret_cast<const char*>(data + 1);
  OneAnswer network(answer, size - 1, piece);
  HttpClient client(network);
  client.SetErrorBodyStallLimit(1);
  CountingSink sink;
  CheckedProgress progress;
  try {
    client.Get("http://fuzz.example/dir/file.bin", sink, progress);
  } catch (const HttpError&) {
  } catch (const NetworkError&) {
  }
  // Also checked after an exception, so a failed transfer must close its series too.
  progress.Finished();
  // The body can come only from the input, so writing more than that means bytes were repeated or
  // invented.
  if (sink.written > size) std::abort();
  return 0;
}
