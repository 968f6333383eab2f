// The block queue between the writer of a body and the thread that hashes it.
#include "background_hash.h"

#include <algorithm>
#include <cstring>

namespace updater {

BackgroundSha256::BackgroundSha256(std::unique_ptr<Sha256> inner) : inner_(std::move(inner)) {}

BackgroundSha256::~BackgroundSha256() {
  Stop();
}

// The bytes are copied, so the caller may reuse its buffer on return. A body of 600 KiB queues two
// blocks of 256 KiB here and leaves 88 KiB in the third for Finish.
void BackgroundSha256::Update(const char* data, std::size_t size) {
  while (size > 0) {
    std::unique_ptr<char[]>& block = blocks_[filling_];
    if (!block) block = std::make_unique_for_overwrite<char[]>(kBlockBytes);
    const std::size_t part = std::min(size, kBlockBytes - fill_);
    std::memcpy(block.get() + fill_, data, part);
    fill_ += part;
    data += part;
    size -= part;
    if (fill_ == kBlockBytes) Queue();
  }
}

void BackgroundSha256::Queue() {
  std::unique_lock guard(lock_);
  sizes_[filling_] = fill_;
  ++queued_;
  fill_ = 0;
  filling_ = (filling_ + 1) % kBlocks;
  // The first queued block starts the thread. It is started with the lock held, so Hash cannot
  // look at the queue before this call waits.
  if (!thread_.joinable()) thread_ = std::thread([this] { Hash(); });
  changed_.notify_all();
  // The next block to fill must not be one the thread still reads.
  changed_.wait(guard, [this] { return queued_ < kBlocks; });
}

void BackgroundSha256::Hash() {
  std::unique_lock guard(lock_);
  for (;;) {
    changed_.wait(guard, [this] { return queued_ > 0 || stopping_; });
    // stopping_ alone does not end the thread: blocks still queued are hashed first.
    if (queued_ == 0) return;
    const std::size_t block = head_;
    guard.unlock();
    try {
      // After a failure the blocks are still taken off the queue, unhashed, or a writer waiting in
      // Queue would never wake.
      if (!failure_) inner_->Update(blocks_[block].get(), sizes_[block]);
    } catch (...) {
      failure_ = std::current_exception();
    }
    guard.lock();
    head_ = (head_ + 1) % kBlocks;
    --queued_;
    changed_.notify_all();
  }
}

Sha256Digest BackgroundSha256::Finish() {
  if (!thread_.joinable()) {
    if (fill_ > 0) inner_->Update(blocks_[filling_].get(), fill_);
    fill_ = 0;
    return inner_->Finish();
  }
  if (fill_ > 0) Queue();
  {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [this] { return queued_ == 0; });
  }
  // The join comes before failure_ and inner_ are used here without the lock.
  Stop();
  if (failure_) std::rethrow_exception(failure_);
  return inner_->Finish();
}

void BackgroundSha256::Stop() {
  {
    const std::lock_guard guard(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

}  // namespace updater
