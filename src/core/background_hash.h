// A SHA-256 computed on a thread of its own while the caller goes on: a hashed download then takes about as
// long as the slower of writing the body and hashing it, instead of both one after the other.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "crypto.h"

namespace updater {

// Update copies the bytes into one of a few fixed blocks and returns; the thread hashes full blocks in order
// with the platform's SHA-256. Memory stays kBlocks blocks whatever the size; a body smaller than one block
// is hashed at Finish without a thread.
class BackgroundSha256 final : public Sha256 {
 public:
  static constexpr std::size_t kBlocks = 4;
  static constexpr std::size_t kBlockBytes = 256 * 1024;

  explicit BackgroundSha256(std::unique_ptr<Sha256> inner);
  ~BackgroundSha256() override;
  BackgroundSha256(const BackgroundSha256&) = delete;
  BackgroundSha256& operator=(const BackgroundSha256&) = delete;

  // Waits only while every block is still queued.
  void Update(const char* data, std::size_t size) override;
  // Waits for the queued blocks; throws what the hash threw on the thread.
  Sha256Digest Finish() override;

 private:
  void Queue();  // the block being filled joins the queue
  void Hash();   // the thread's body
  void Stop();

  std::unique_ptr<Sha256> inner_;
  std::array<std::unique_ptr<char[]>, kBlocks> blocks_;  // allocated when first filled, never cleared
  std::array<std::size_t, kBlocks> sizes_{};
  // The writer's side: the block being filled (the one after the queued ones) and its bytes.
  std::size_t filling_ = 0;
  std::size_t fill_ = 0;
  std::mutex lock_;
  std::condition_variable changed_;
  std::size_t head_ = 0;    // the next block to hash
  std::size_t queued_ = 0;  // blocks waiting or being hashed
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace updater
