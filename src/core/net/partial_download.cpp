// A body continued across GETs and runs: the partial file, its kept validator, and the retries.
#include "net/partial_download.h"

#include <algorithm>

#include "base/bounds.h"
#include "base/catalogue.h"
#include "base/errors.h"
#include "base/own_files.h"
#include "base/support_log.h"
#include "net/url.h"

namespace updater {

std::string PartialPath(const std::string& target) {
  return target + kPartialSuffix;
}

std::string ValidatorPath(const std::string& target) {
  return target + kPartialValidatorSuffix;
}

PartialDownload::PartialDownload(System& system, Crypto& crypto, std::string url, std::string target,
                                 const ListedFile* expected, HashThread* hashThread)
    : system_(system), url_(std::move(url)), target_(std::move(target)), expected_(expected != nullptr) {
  replacement_ = system_.BeginResumableReplace(target_, PartialPath(target_));
  if (expected != nullptr) {
    listedSize_ = expected->size;
    hashed_.emplace(*replacement_, crypto, hashThread);
  }
  Adopt();
}

PartialDownload::~PartialDownload() {
  if (committed_ || kept_) return;
  replacement_.reset();
  const std::string partial = PartialPath(target_);
  if (!system_.DeleteFile(partial) && system_.FileExists(partial)) Log("download: not deleted: " + partial);
  if (validatorMayExist_) system_.DeleteFile(ValidatorPath(target_));
}

void PartialDownload::KeepForLater() {
  kept_ = expected_ && held_ > 0 && !validator_.empty();
  if (!kept_) return;
  StoreValidator();
  Log("download: " + std::to_string(held_) + " bytes of " + WithoutQuery(url_) +
      " kept for the next run in " + PartialPath(target_));
}

// The URL and validator an earlier run kept, when they are this download's.
std::optional<std::string> PartialDownload::KeptValidator() {
  const std::string path = ValidatorPath(target_);
  const auto size = system_.FileSize(path);
  if (!size || *size > kValidatorFileCapBytes) return std::nullopt;
  const auto kept = system_.ReadFile(path);
  if (!kept) return std::nullopt;
  const std::size_t urlEnd = kept->find('\n');
  if (urlEnd == std::string::npos || kept->compare(0, urlEnd, url_) != 0) return std::nullopt;
  const std::size_t end = kept->find('\n', urlEnd + 1);
  if (end == std::string::npos || end == urlEnd + 1 || end + 1 != kept->size()) return std::nullopt;
  return kept->substr(urlEnd + 1, end - urlEnd - 1);
}

void PartialDownload::Adopt() {
  const std::uint64_t size = replacement_->Size();
  if (size == 0) return;
  validatorMayExist_ = expected_;
  const std::string partial = PartialPath(target_);
  std::string refusal;
  std::optional<std::string> validator;
  if (!expected_) {
    refusal = "not a listed file";
  } else if (size >= listedSize_) {
    refusal = std::to_string(size) + " bytes, the list gives " + std::to_string(listedSize_);
  } else if (!(validator = KeptValidator())) {
    refusal = "no validator kept for " + WithoutQuery(url_);
  } else {
    // What the file holds is hashed first, so that the joined body is checked whole.
    try {
      const auto reader = system_.OpenForReading(partial);
      if (!reader) throw SystemError(Reason(TextId::CannotOpen, {partial}));
      const auto buffer = std::make_unique_for_overwrite<char[]>(kHashBufferBytes);
      std::uint64_t read = 0;
      while (const std::size_t count = reader->Read(buffer.get(), kHashBufferBytes)) {
        if (count > size - read) throw SystemError(Reason(TextId::GrewWhileRead, {partial}));
        hashed_->Absorb(buffer.get(), count);
        read += count;
      }
      if (read != size) throw SystemError(Reason(TextId::ShorterThanSize, {partial}));
    } catch (const SystemError& error) {
      refusal = error.what();
      hashed_->Restart();
    }
  }
  if (!refusal.empty()) {
    Log("download: partial file " + partial + " discarded: " + refusal);
    StartOver();
    return;
  }
  held_ = size;
  validator_ = *validator;
  Log("download: going on from byte " + std::to_string(size) + " of " + partial);
}

void PartialDownload::StartOver() {
  replacement_->StartOver();
  if (hashed_) hashed_->Restart();
  held_ = 0;
}

void PartialDownload::BodyStarts(bool continues, const std::string& validator) {
  if (!continues && held_ > 0) StartOver();
  if (expected_ && validator != validator_) {
    // A partial file without its validator is discarded by the next run; a kept one names another body now.
    if (validatorMayExist_) system_.DeleteFile(ValidatorPath(target_));
    validatorPending_ = !validator.empty();
  }
  validator_ = validator;
}

void PartialDownload::Write(const char* data, std::size_t size) {
  if (hashed_) {
    hashed_->Write(data, size);
  } else {
    replacement_->Write(data, size);
  }
  held_ += size;
  // Kept on disk once the body is worth going on with, so that a run killed in the middle resumes it; a
  // smaller body is fetched again whole.
  if (held_ >= kResumeProgressBytes) StoreValidator();
}

// Only a hint for the next run, so not flushed to disk: one cut short by a crash does not read back, and a
// wrong one makes If-Range bring the whole body, which is checked all the same.
void PartialDownload::StoreValidator() {
  if (!validatorPending_) return;
  validatorPending_ = false;
  const std::string path = ValidatorPath(target_);
  if (validatorMayExist_) system_.DeleteFile(path);
  validatorMayExist_ = true;
  const auto file = system_.OpenForAppending(path);
  if (!file || !file->Append(url_ + "\n" + validator_ + "\n"))
    Log("download: cannot keep the validator in " + path);
}

void PartialDownload::Commit() {
  replacement_->Commit();
  committed_ = true;
  if (validatorMayExist_) system_.DeleteFile(ValidatorPath(target_));
}

void GetWithRetries(HttpClient& client, const std::string& url, ResumableBody& body, ProgressSink& progress,
                    BodyLimit limit, const RetryWait& wait, int& attempts) {
  bool waitedForServer = false;
  int inARow = 0;  // attempts since the last one that brought the body kResumeProgressBytes further
  for (attempts = 1;; ++attempts) {
    const std::uint64_t before = body.Held();
    int waitMs = 0;
    try {
      client.Get(url, body, progress, limit);
      return;
    } catch (const BodyCutShort& cut) {
      inARow = body.Held() >= before + kResumeProgressBytes ? 1 : inARow + 1;
      if (inARow == kMaxDownloadAttempts) throw;
      waitMs = kRetryWaitsMs[inARow - 1];
      Log(WithoutQueryOf(url, "download " + url + ": " + cut.what()));
    } catch (const RetryLater& busy) {
      if (waitedForServer || ++inARow == kMaxDownloadAttempts) throw;
      waitedForServer = true;
      waitMs = busy.WaitMs();
      Log("download " + WithoutQuery(url) + ": " + busy.what());
    }
    if (client.NoDataLimit() > 0) waitMs = std::min(waitMs, client.NoDataLimit());
    Log("download " + WithoutQuery(url) + ": attempt " + std::to_string(attempts + 1) + " after " +
        DurationText(waitMs) + ", " + std::to_string(body.Held()) + " bytes held");
    wait(waitMs);
  }
}

}  // namespace updater
