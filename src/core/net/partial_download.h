// A download that survives its interruptions: the body kept in a partial file beside the target, continued
// by later GETs of the same run and, for a listed file, by the next run; and the retries that continue it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/ports.h"
#include "base/progress.h"
#include "bytes/crypto.h"
#include "bytes/file_hashes.h"
#include "net/http.h"

namespace updater {

// Where a download's body waits until it is whole, and the file beside it that keeps its URL and validator.
std::string PartialPath(const std::string& target);
std::string ValidatorPath(const std::string& target);

// The body of one URL on its way into target. A listed file (expected given) goes on from a partial file an
// earlier run left, when its URL and validator are kept beside it and it is shorter than the listed size;
// any other partial file is discarded (logged). The body is hashed as it arrives, held bytes included.
class PartialDownload final : public ResumableBody {
 public:
  // Throws SystemError when the partial file cannot be opened. The hash runs on hashThread when given.
  PartialDownload(System& system, Crypto& crypto, std::string url, std::string target,
                  const ListedFile* expected, HashThread* hashThread = nullptr);
  // Removes the partial file and its validator unless committed or kept.
  ~PartialDownload() override;
  PartialDownload(const PartialDownload&) = delete;
  PartialDownload& operator=(const PartialDownload&) = delete;

  std::uint64_t Held() override { return held_; }
  std::string Validator() override { return validator_; }
  void BodyStarts(bool continues, const std::string& validator) override;
  void Write(const char* data, std::size_t size) override;
  void Reserve(std::int64_t size) override { replacement_->Reserve(size); }

  // True when the whole body has the listed size and hash. Call once, after the body.
  bool Matches(const ListedFile& expected) { return hashed_->Matches(expected); }
  // The body takes the target's place; the partial file and its validator are gone.
  void Commit();
  // A listed file's partial file stays for the next run (the body was cut short, or the server could not
  // be reached) when the server gave a validator for it; others go all the same.
  void KeepForLater();

 private:
  void Adopt();
  void StartOver();
  std::optional<std::string> KeptValidator();
  void StoreValidator();  // once, when it is not on disk yet

  System& system_;
  std::string url_;
  std::string target_;
  bool expected_;
  std::uint64_t listedSize_ = 0;
  std::unique_ptr<ResumableReplacement> replacement_;
  std::optional<HashingSink> hashed_;
  std::uint64_t held_ = 0;
  std::string validator_;
  bool validatorPending_ = false;  // validator_ is not on disk yet
  // A validator file may be on disk: an earlier run left a partial file, or this one stored it. Without
  // either there is none to delete, and asking for a missing file is not free on every system.
  bool validatorMayExist_ = false;
  bool committed_ = false;
  bool kept_ = false;
};

// The wait between attempts (milliseconds); tests make it instant.
using RetryWait = std::function<void(int)>;

// GETs url into body, continuing it after a cut (BodyCutShort) up to kMaxDownloadAttempts in a row with the
// waits of kRetryWaitsMs (bounds.h: what starts a new row), and a 503 that asks for a short wait once more.
// Never waits longer than the client's no-data limit. Throws the last failure as it came; attempts counts
// the GETs either way.
void GetWithRetries(HttpClient& client, const std::string& url, ResumableBody& body, ProgressSink& progress,
                    BodyLimit limit, const RetryWait& wait, int& attempts);

}  // namespace updater
