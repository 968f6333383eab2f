// The start-up sequence that runs while the main window is created, before it is first shown.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/ports.h"
#include "bytes/crypto.h"
#include "bytes/list_signature.h"
#include "run/download.h"
#include "run/updater_state.h"

namespace updater {

struct Settings {
  std::string UpdateListURL;
  std::string HomePageURL;
  // The publisher's public keys (each PEM, or the base64 of its DER): a list signed with any one of them is
  // taken, and no other. None: lists are taken unsigned, in a build that asked for that on purpose.
  std::vector<std::string> PublicKeys;
  // The product id that a signed list's [Release] must name.
  std::string Product;
  // The root keys (kept offline): their lists are taken like those of PublicKeys, and only theirs may raise
  // the epoch or revoke release keys (release/release_state.h).
  std::vector<std::string> RootKeys{};
  // "auto" (the user's interface language) or the language every machine gets: zh-CN, zh-TW, en.
  std::string Language = "auto";
};

inline constexpr char kMutexName[] = ".Tarsel Browser 2008-2009.";

// Runs the whole start-up. Never throws: a failure ends start-up at the step where it happened. random
// draws the machine's rollout bucket, once.
void RunStartup(const Settings& settings, UpdaterState& state, System& system, Window& window,
                FileFetcher& fetcher, Crypto& crypto, Random& random);

// The built-in keys that are P-256 keys, each with its role; the log names any other.
std::vector<TrustedKey> ParsedKeys(const Settings& settings, Crypto& crypto);

// A list's bytes that a built-in key's signature covers, and that key.
struct SignedList {
  std::string bytes;
  TrustedKey signer;
};

// What the signature of a list already written covers: the bytes before the run's own NeedRun write-back,
// or the whole list; nothing when it covers neither.
std::optional<SignedList> SignedBytesOfPresentList(Crypto& crypto, const std::vector<TrustedKey>& keys,
                                                   const std::string& list,
                                                   const std::optional<std::string>& signatureFile);

// The language of this run: the control file's Language when it names one, else the build's setting when it
// names one, else the user's interface language. Any other value is logged and ignored. Read before the
// window is made, so that every text it shows is in that language.
Language ChooseLanguage(const std::string& buildSetting, System& system, UserLanguage& user);

// Shows the list's title and the version line. Never throws.
void ShowRunData(const UpdaterState& state, Window& window);

}  // namespace updater
