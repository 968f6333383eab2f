// The hashing thread and the block queue between the writer of a body and that thread.
#include "bytes/background_hash.h"

#include <algorithm>
#include <cstring>

namespace updater {

HashThread::~HashThread() {
  {
    const std::lock_guard guard(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void HashThread::Run(std::function<void()> job) {
  const std::lock_guard guard(lock_);
  // Started before the job is listed, so a failed start leaves jobs_ unchanged. The new thread
  // blocks on lock_ until this call returns, and so cannot miss the job.
  if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
  jobs_.push_back(std::move(job));
  changed_.notify_all();
}

void HashThread::Loop() {
  std::vector<std::function<void()>> taken;
  std::unique_lock guard(lock_);
  for (;;) {
    changed_.wait(guard, [this] { return !jobs_.empty() || stopping_; });
    // An empty list here means that stopping_ ended the wait; jobs listed before the stop run
    // first, and a later pass returns.
    if (jobs_.empty()) return;
    taken.swap(jobs_);
    guard.unlock();
    for (const std::function<void()>& job : taken) job();  // jobs catch their own failures
    // Cleared before locking again: a job may hold the last reference to a hash's Shared, whose
    // blocks are then freed outside the lock.
    taken.clear();
    guard.lock();
  }
}

BackgroundSha256::BackgroundSha256(std::unique_ptr<Sha256> inner, HashThread* thread)
    : shared_(std::make_shared<Shared>(std::move(inner))), thread_(thread) {}

BackgroundSha256::~BackgroundSha256() {
  const std::lock_guard guard(shared_->lock);
  // Jobs still queued now skip the hashing and only count down, which keeps the join short when
  // ownThread_ is destroyed after this body.
  shared_->dropped = true;
}

void BackgroundSha256::Update(const char* data, std::size_t size) {
  while (size > 0) {
    std::unique_ptr<char[]>& block = shared_->blocks[filling_];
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
  const std::size_t block = filling_;
  {
    const std::lock_guard guard(shared_->lock);
    shared_->sizes[block] = fill_;
    ++shared_->queued;
  }
  fill_ = 0;
  filling_ = (filling_ + 1) % kBlocks;
  queuedAny_ = true;
  try {
    if (thread_ == nullptr) thread_ = &ownThread_.emplace();
    thread_->Run([shared = shared_, block] { HashBlock(*shared, block); });
  } catch (...) {
    // The block is lost, so no digest may come out of this hash.
    const std::lock_guard guard(shared_->lock);
    // No job will count this block down; left counted, it would keep a later WaitForQueue(0) from
    // returning.
    --shared_->queued;
    shared_->failure = std::current_exception();
    throw;
  }
  // The next block to fill must not be one the thread still reads.
  WaitForQueue(kBlocks - 1);
}

void BackgroundSha256::HashBlock(Shared& shared, std::size_t block) {
  bool skip = false;
  {
    const std::lock_guard guard(shared.lock);
    // A digest with a block missing would be wrong, so after a failure the rest is skipped, yet
    // still counted down below.
    skip = shared.failure != nullptr || shared.dropped;
  }
  std::exception_ptr failure;
  if (!skip) {
    try {
      // Read without the lock: the block still counts as queued, which keeps the writer from
      // refilling it.
      shared.inner->Update(shared.blocks[block].get(), shared.sizes[block]);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  const std::lock_guard guard(shared.lock);
  if (failure && !shared.failure) shared.failure = failure;
  --shared.queued;
  shared.changed.notify_all();
}

// Queue passes 3 of the 4 blocks: once blocks 0 to 3 are queued, filling_ is 0 again, and the wait
// ends when the job for block 0 has counted down.
void BackgroundSha256::WaitForQueue(std::size_t most) {
  std::unique_lock guard(shared_->lock);
  shared_->changed.wait(guard, [this, most] { return shared_->queued <= most; });
}

Sha256Digest BackgroundSha256::Finish() {
  // Nothing went to a thread, so inner is used here without the lock.
  if (!queuedAny_) {
    if (fill_ > 0) shared_->inner->Update(shared_->blocks[filling_].get(), fill_);
    fill_ = 0;
    return shared_->inner->Finish();
  }
  if (fill_ > 0) Queue();
  WaitForQueue(0);
  {
    const std::lock_guard guard(shared_->lock);
    if (shared_->failure) std::rethrow_exception(shared_->failure);
  }
  return shared_->inner->Finish();
}

}  // namespace updater
