/*
 * Checks a published release from the outside, by fetching what an updater would fetch and holding
 * it against the same rules. The list comes first, then the signature beside it, which is verified
 * under the keys given on the command line; the parsed list then drives the checks of its release
 * data, its texts and each file it names. Findings gather in one Problems object shared by all the
 * steps, and most of them do not stop the run, so one pass can report many. The exit code is 0
 * only when that object is empty at the end. A list that cannot be fetched ends the run early, as
 * nothing else can be checked without it.
 */
#include "pack_check.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/bounds.h"
#include "base/errors.h"
#include "base/ini.h"
#include "base/progress.h"
#include "base/sinks.h"
#include "bytes/file_hashes.h"
#include "bytes/list_signature.h"
#include "bytes/signing.h"
#include "net/http.h"
#include "release/control_file.h"
#include "release/paths.h"
#include "release/update_list.h"

namespace updater::pack {
namespace {

// An empty product means that the list's product is not compared. Release and root keys are kept
// apart because a key's role comes only from the option that named its file.
struct CheckOptions {
  std::string listUrl;
  std::vector<std::string> keyFiles;      // --key: release keys
  std::vector<std::string> rootKeyFiles;  // --root-key
  std::string product;
  std::vector<std::string> previousDirs;
  std::optional<std::string> proxy;
};

CheckOptions ParseCheckOptions(const PackPorts& ports, const std::vector<std::string>& args) {
  CheckOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // An option that needs a value but stands last matches none of the valued branches; as it
    // starts with a dash it is no URL either, and ends as "unexpected".
    const bool valued = i + 1 < args.size();
    if (args[i] == "--previous" && valued) {
      options.previousDirs.push_back(args[++i]);
    } else if (args[i] == "--key" && valued) {
      options.keyFiles.push_back(args[++i]);
    } else if (args[i] == "--root-key" && valued) {
      options.rootKeyFiles.push_back(args[++i]);
    } else if (args[i] == "--product" && valued) {
      options.product = args[++i];
    } else if ((args[i] == "-x" || args[i] == "--proxy") && valued) {
      if (!ports.proxies)
        throw UsageError(args[i] + " is not taken here: the system's proxy settings are used");
      options.proxy = args[++i];
    } else if (options.listUrl.empty() && args[i].rfind("-", 0) != 0) {
      // Only the first argument without a dash becomes the URL; a second one finds listUrl filled
      // and is refused.
      options.listUrl = args[i];
    } else {
      throw UsageError("unexpected " + args[i]);
    }
  }
  if (options.listUrl.empty()) throw UsageError("check needs the list's URL");
  return options;
}

// What an updater built with a key will say of [Release], and a warning in time before the list expires.
void CheckRelease(PackSystem& system, const std::optional<ReleaseInfo>& release, const std::string& product,
                  Problems& problems) {
  // In seconds this is 14 * 86400 = 1209600: a list with 1000000 seconds left is reported, one
  // with exactly 1209600 is not yet. With 0 left it already counts as expired.
  constexpr std::int64_t kWarnDays = 14;
  if (!release) {
    problems(
        "no [Release] section with Product, Serial and Expires: updaters built with a key refuse this list");
    return;
  }
  system.Out("release  " + release->product + " serial " + std::to_string(release->serial) + ", expires " +
             UtcText(release->expires) + "\n");
  system.Out("release  " + ChannelAndRolloutText(*release, Now()) + "\n");
  if (!product.empty() && release->product != product)
    problems("the list is for product " + release->product + ", not " + product);
  const std::int64_t left = release->expires - Now();
  if (left <= 0) {
    problems("the list expired on " + UtcText(release->expires) +
             ": updaters refuse it; make and sign a new one");
  } else if (left < kWarnDays * 86400) {
    problems("the list expires in less than " + std::to_string(kWarnDays) + " days (" +
             UtcText(release->expires) + "): make and sign a new one before then");
  }
}

// The epoch and the revoked keys, and what an updater makes of them under the key that signed.
void CheckKeyChanges(PackSystem& system, const ReleaseInfo& release, const std::optional<TrustedKey>& signer,
                     Problems& problems) {
  if (release.epoch != 0) system.Out("epoch    " + std::to_string(release.epoch) + "\n");
  for (const Sha256Digest& key : release.revokedKeys) system.Out("revokes  " + HexOf(key) + "\n");
  // Without a verified signer the role is unknown, so the lines above are printed but not judged.
  // A root key may make both changes, so there is nothing to report for it.
  if (!signer || signer->role == KeyRole::Root) return;
  if (!release.revokedKeys.empty())
    problems("RevokeKeys in a list signed with a release key: updaters refuse it (sign it with a root key)");
  // A note and not a problem: whether an updater refuses the list depends on the epoch it has
  // already taken, which cannot be seen from here.
  if (release.epoch != 0) {
    system.Out(
        "note     Epoch=" + std::to_string(release.epoch) +
        " under a release key: updaters that have not taken a root key's list of this epoch refuse it\n");
  }
}

// One run of check: its client, over the proxies the options name, and the problems it has found so far.
class ListCheck {
 public:
  ListCheck(PackPorts& ports, CheckOptions options)
      : ports_(ports),
        system_(ports.system),
        options_(std::move(options)),
        client_(ports.network),
        problems_(ports.system) {
    // A null option leaves the choice of proxy to the factory's default. Where the port has no
    // factory, proxies_ stays empty and the client is given a null chooser.
    if (ports.proxies) proxies_ = ports.proxies(options_.proxy ? &*options_.proxy : nullptr);
    client_.SetProxyChooser(proxies_.get());
  }

  int Run() {
    const std::optional<std::string> list = FetchList();
    // FetchList has already printed why, so nothing is added here.
    if (!list) return 1;
    // The signature is checked before parsing, over the bytes as fetched. A bad one is only
    // recorded: the remaining checks still run, and Finish makes the exit code 1.
    const std::optional<TrustedKey> signer = CheckSignature(*list, FetchSignature());
    const UpdateList release = ParseUpdateList(*list);
    CheckRelease(system_, release.release, options_.product, problems_);
    if (release.release) CheckKeyChanges(system_, *release.release, signer, problems_);
    CheckTexts(*list, release);
    FileProgress fileProgress(system_, ports_.quiet);
    for (const std::string& name : release.updateFiles) CheckFile(release, name, fileProgress);
    return Finish();
  }

 private:
  int Finish() {
    system_.Out(problems_.Count() + "\n");
    return problems_.None() ? 0 : 1;
  }

  // The list's bytes, read through the updater's cap so that no larger body is held; nothing, said plainly,
  // when they cannot be fetched or pass the cap.
  std::optional<std::string> FetchList() {
    StringSink body;
    try {
      client_.Get(options_.listUrl, body, progress_, BodyLimit::AtMost(kListCapBytes));
    } catch (const BodyLimitExceeded&) {
      problems_("the list is larger than the " + std::to_string(kListCapBytes / 1024) +
                " KiB the updater takes");
      // The oversized list went through problems_, so the closing count is printed here, because
      // Run returns without calling Finish. The failure below is printed directly and has no
      // count.
      Finish();
      return std::nullopt;
    } catch (const std::exception& error) {
      // The client's messages are GBK (those naming a proxy are Chinese); the console takes UTF-8.
      system_.Out("PROBLEM  the list cannot be fetched: " + Show(system_, error.what()) + "\n");
      return std::nullopt;
    }
    system_.Out("list     " + options_.listUrl + " (" + std::to_string(body.bytes.size()) + " bytes)\n");
    // The move is written out because bytes is a member of a local, which a return statement would
    // otherwise copy.
    return std::move(body.bytes);
  }

  // The signature file served beside the list, if any, read through the updater's cap; one past the cap
  // counts as none, as the updater takes it.
  std::optional<std::string> FetchSignature() {
    StringSink body;
    try {
      client_.Get(options_.listUrl + kSignatureSuffix, body, progress_,
                  BodyLimit::AtMost(kSignatureCapBytes));
    } catch (const BodyLimitExceeded&) {
      problems_("the signature file is larger than the " + std::to_string(kSignatureCapBytes) +
                " bytes the updater takes");
      return std::nullopt;
    } catch (const std::exception&) {
      // Any other failed fetch counts as no signature. CheckSignature decides what that means: a
      // note when no key was given, a problem when one was.
      return std::nullopt;
    }
    return std::move(body.bytes);
  }

  // The given keys, release keys first (as the updater orders them), each with its file's name.
  std::vector<std::pair<TrustedKey, std::string>> GivenKeys() {
    std::vector<std::pair<TrustedKey, std::string>> keys;
    for (const KeyRole role : {KeyRole::Release, KeyRole::Root}) {
      for (const std::string& file : role == KeyRole::Root ? options_.rootKeyFiles : options_.keyFiles) {
        const auto key = PublicKeyFromPem(ReadWhole(system_, file));
        // A bad key file throws out of the whole check instead of being counted, since it is a
        // mistake in the command and not in the release.
        if (!key) throw std::runtime_error(file + " is not a P-256 public key");
        keys.push_back({{*key, role, KeyFingerprint(ports_.crypto, *key)}, file});
      }
    }
    return keys;
  }

  // The key the list's signature verifies under, with its role; nothing when no key is given or none holds.
  std::optional<TrustedKey> CheckSignature(const std::string& list,
                                           const std::optional<std::string>& signatureFile) {
    const auto given = GivenKeys();
    if (given.empty()) {
      system_.Out(
          signatureFile
              ? "note     a signature is served; give --key PUBLIC_KEY to check it\n"
              : "note     no signature is served: updaters built with a public key will refuse this list\n");
      return std::nullopt;
    }
    std::vector<TrustedKey> keys;
    std::string files;
    for (const auto& [key, file] : given) {
      keys.push_back(key);
      files += (files.empty() ? "" : ", ") + file;
    }
    const SignatureCheck check = CheckListSignature(ports_.crypto, keys, list, signatureFile);
    if (check.trust == ListTrust::Unsigned) {
      problems_("the list is not signed (" + options_.listUrl + kSignatureSuffix +
                " is missing or not a signature)");
    } else if (check.trust == ListTrust::BadSignature) {
      problems_("bad signature: the list was altered or signed with another key than " + files);
    } else {
      // This counts on the signer being one of the keys handed over. A key given twice is reported
      // under the first file that holds it, and release keys come first.
      const auto signer = std::find_if(given.begin(), given.end(), [&check](const auto& entry) {
        return entry.first.fingerprint == check.signer->fingerprint;
      });
      system_.Out("ok       signature matches " + signer->second +
                  (check.signer->role == KeyRole::Root ? ", a root key" : ", a release key") +
                  " (fingerprint " + HexOf(check.signer->fingerprint) + ")\n");
    }
    return check.signer;
  }

  // [RunData]'s texts as the updater will read them.
  void CheckTexts(const std::string& list, const UpdateList& release) {
    // The two file lists are read again from the raw list, so that each is checked as one whole
    // text, separators included, and not name by name.
    const std::pair<const char*, std::string> values[] = {
        {"TitleStr", release.title},
        {"NewVer", release.newVersion},
        {"URL", release.baseUrl},
        {"RunFile", release.runFile},
        {"UpdateFileList", IniRead(list, kRunDataSection, "UpdateFileList")},
        {"DeleteFileList", IniRead(list, kRunDataSection, "DeleteFileList")}};
    for (const auto& [key, text] : values) {
      if (!system_.FromGbk(text))
        problems_(std::string(key) + " is not valid GBK text: " + Show(system_, text));
    }
    if (release.baseUrl.empty()) problems_("URL is empty");
    const TextList& files = release.updateFiles;
    if (files.empty()) problems_("UpdateFileList is empty");
    const std::string& runFile = release.runFile;
    // The comparison is exact, so a RunFile that differs from its entry only in letter case is
    // reported too.
    if (!runFile.empty() && std::find(files.begin(), files.end(), runFile) == files.end()) {
      problems_("RunFile " + Show(system_, runFile) +
                " is not in UpdateFileList (the updater could only start a copy already "
                "in the program folder)");
    }
    for (const std::string& name : release.deleteFiles) {
      if (const std::string refusal = EntryRefusal(name); !refusal.empty())
        problems_("DeleteFileList names " + refusal + ", which the updater skips: " + Show(system_, name));
    }
  }

  // One entry of UpdateFileList: its name, the file served under it and the file's variants.
  void CheckFile(const UpdateList& release, const std::string& name, FileProgress& fileProgress) {
    const std::string shown = Show(system_, name);
    // A refused name is never fetched. An empty refusal means that the name is acceptable.
    if (const std::string refusal = EntryRefusal(name); !refusal.empty()) {
      problems_("refused name, " + refusal + ": " + shown);
      return;
    }
    if (!system_.FromGbk(name)) problems_("the name is not valid GBK: " + shown);
    const auto found = release.listedFiles.find(name);
    const auto listed = found == release.listedFiles.end() ? std::nullopt : std::optional(found->second);
    if (!listed) problems_("no size and SHA-256 in [Files]: " + shown);
    // CheckServed stands first so that the file is fetched even without a [Files] entry, and a
    // missing file is still found. The variants need the listed values, so they are skipped
    // without them; a served file that merely differs does not skip them.
    if (!CheckServed(release.baseUrl + name, shown, listed, fileProgress) || !listed) return;
    const auto variants = release.variants.find(name);
    if (variants == release.variants.end()) return;
    if (!ports_.variants) {
      system_.Out("note     " + shown + ": its compressed copy and patches are not checked by this build\n");
      return;
    }
    // The variant check gets the UTF-8 name with forward slashes as well as the raw one:
    // "bin\a.dll" becomes "bin/a.dll".
    std::string relative = shown;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    // std::ref passes this very object, so problems found among the variants count in Finish.
    ports_.variants->Check(client_, release.baseUrl, name, relative, *listed, variants->second,
                           options_.previousDirs, std::ref(problems_));
  }

  // Fetches the file as the updater would and holds it against its [Files] value; false when it cannot be
  // fetched.
  bool CheckServed(const std::string& url, const std::string& shown, const std::optional<ListedFile>& listed,
                   FileProgress& fileProgress) {
    // The body runs through the hash, then the progress counter, and is then dropped, so a large
    // file is not held in memory.
    DiscardSink discard;
    CountingSink counted(discard, fileProgress);
    HashingSink hashed(counted, ports_.crypto);
    fileProgress.Begin(shown);
    try {
      client_.Get(url, hashed, progress_);
    } catch (const std::exception& error) {
      // The progress display is ended on both paths before anything is printed about the file.
      fileProgress.End();
      problems_("missing " + shown + ": " + Show(system_, error.what()));
      return false;
    }
    fileProgress.End();
    if (listed && !hashed.Matches(*listed)) {
      problems_("wrong size or SHA-256: " + shown + " (the served file is not the one listed)");
    } else if (listed) {
      system_.Out("ok       " + shown + "\n");
    }
    return true;
  }

  PackPorts& ports_;
  PackSystem& system_;
  const CheckOptions options_;
  // Declared before client_, which keeps a bare pointer to the chooser: members are destroyed in
  // reverse order, so the chooser outlives the client.
  std::unique_ptr<ProxyChooser> proxies_;
  HttpClient client_;
  SilentProgress progress_;
  Problems problems_;
};

}  // namespace

// The options are parsed before the ListCheck exists, so a usage error is thrown before any
// request is made.
int Check(PackPorts& ports, const std::vector<std::string>& args) {
  return ListCheck(ports, ParseCheckOptions(ports, args)).Run();
}

}  // namespace updater::pack
