// A SHA-256 computed on another thread while the caller goes on: a hashed download then takes about as long
// as the slower of writing the body and hashing it, instead of both one after the other.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "bytes/crypto.h"

namespace updater {

// One thread that runs jobs in the order they came, kept for many hashes: on some systems starting a thread
// costs more than hashing a small file. The thread starts with the first job; the destructor lets the queued
// jobs finish and ends it.
class HashThread {
 public:
  HashThread() = default;
  ~HashThread();
  HashThread(const HashThread&) = delete;
  HashThread& operator=(const HashThread&) = delete;

  // Throws std::system_error when the thread cannot be started; the job is not queued then.
  void Run(std::function<void()> job);

 private:
  void Loop();

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::function<void()>> jobs_;  // taken by the thread all at once, in order
  bool stopping_ = false;
  std::thread thread_;
};

// Update copies the bytes into one of a few fixed blocks and returns; full blocks are hashed in order on the
// given thread (or one of its own) with the platform's SHA-256. Memory stays kBlocks blocks whatever the
// size; a body smaller than one block is hashed at Finish on the caller's thread.
class BackgroundSha256 final : public Sha256 {
 public:
  static constexpr std::size_t kBlocks = 4;
  static constexpr std::size_t kBlockBytes = 256 * 1024;

  // thread, when given, must outlive this hash.
  explicit BackgroundSha256(std::unique_ptr<Sha256> inner, HashThread* thread = nullptr);
  ~BackgroundSha256() override;
  BackgroundSha256(const BackgroundSha256&) = delete;
  BackgroundSha256& operator=(const BackgroundSha256&) = delete;

  // Waits only while every block is still queued.
  void Update(const char* data, std::size_t size) override;
  // Waits for the queued blocks; throws what the hash threw on the thread.
  Sha256Digest Finish() override;

 private:
  // What the jobs on the thread share with the writer; a job holds it, so a hash dropped unfinished does not
  // wait for its queue.
  struct Shared {
    explicit Shared(std::unique_ptr<Sha256> hash) : inner(std::move(hash)) {}
    std::unique_ptr<Sha256> inner;
    std::array<std::unique_ptr<char[]>, kBlocks> blocks;  // allocated when first filled, never cleared
    std::array<std::size_t, kBlocks> sizes{};
    std::mutex lock;
    std::condition_variable changed;
    std::size_t queued = 0;  // blocks waiting or being hashed
    bool dropped = false;    // the hash was dropped unfinished: the queued blocks need not be hashed
    std::exception_ptr failure;
  };

  void Queue();                         // the block being filled joins the queue
  void WaitForQueue(std::size_t most);  // until at most `most` blocks are queued
  static void HashBlock(Shared& shared, std::size_t block);

  std::shared_ptr<Shared> shared_;
  // The writer's side: the block being filled (the one after the queued ones) and its bytes.
  std::size_t filling_ = 0;
  std::size_t fill_ = 0;
  bool queuedAny_ = false;
  HashThread* thread_;
  std::optional<HashThread> ownThread_;  // when no thread was given
};

}  // namespace updater
