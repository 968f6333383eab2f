/*
 * Builds a release list from a folder: options are parsed and checked, the signing key is read,
 * the files are hashed, and one UpdateList is filled step by step, then formatted, written and
 * signed. WriteVariants follows HashReleaseFiles because it needs each file's size and hash. File
 * names, titles and the version arrive in UTF-8 and are turned into GBK before they enter the
 * list, with length limits measured on the GBK bytes. Failures are thrown, UsageError from the
 * parsing step and runtime_error from the later checks, and RunPack turns them into exit codes.
 */
#include "pack_make.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/bounds.h"
#include "base/ini.h"
#include "bytes/list_signature.h"
#include "bytes/signing.h"
#include "release/control_file.h"
#include "release/paths.h"
#include "release/update_list.h"

namespace updater::pack {
namespace {

struct MakeOptions {
  std::map<std::string, std::string> values;  // by option: "-o", "--title", ...
  std::string releaseDir;
  std::vector<std::string> previousDirs;
  std::vector<std::string> revokeKeyFiles;  // --revoke-key, public keys
  bool compressed = false;

  // Either option leads to the same Write call, which is given previousDirs but not the flag, so
  // compressed makes a difference just when no earlier release is named.
  bool WithVariants() const { return compressed || !previousDirs.empty(); }
};

// The release's files: each entry's name in the list (GBK, "\" between parts) with its size and hash, in
// the list's order, and its path in the folder.
struct ReleaseFiles {
  std::vector<std::pair<std::string, ListedFile>> listed;
  std::map<std::string, std::string> relatives;
};

// The parser accepts whatever starts with "-", so a misspelt name is caught here. --previous,
// --revoke-key and --compressed are missing from the table because the parser stores them outside
// values; a new option that takes one value has to be added to it.
void RefuseUnknownOptions(const std::map<std::string, std::string>& values) {
  static const char* const known[] = {
      "-o",        "--title",   "--version",      "--url",           "--run-file",    "--delete-list",
      "--key",     "--product", "--serial",       "--expires",       "--root-key",    "--epoch",
      "--channel", "--rollout", "--rollout-days", "--rollout-start", "--title-zh-TW", "--title-en"};
  // Not a structured binding: clang before 16 cannot capture one in a lambda.
  for (const auto& option : values) {
    const std::string& name = option.first;
    if (std::none_of(std::begin(known), std::end(known), [&name](const char* k) { return name == k; }))
      throw UsageError("unknown option " + name);
  }
}

// The argument after an option is taken as its value whatever it looks like: "--title
// --compressed" sets the title to "--compressed". A repeated option keeps its last value, while
// --previous and --revoke-key add up.
MakeOptions ParseMakeOptions(PackPorts& ports, const std::vector<std::string>& args) {
  MakeOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--previous" && i + 1 < args.size()) {
      options.previousDirs.push_back(args[++i]);
      if (!ports.system.IsFolder(options.previousDirs.back()))
        throw UsageError("--previous must be a folder");
    } else if (arg == "--revoke-key" && i + 1 < args.size()) {
      options.revokeKeyFiles.push_back(args[++i]);
    } else if (arg == "--compressed") {
      options.compressed = true;
    } else if (arg.rfind("-", 0) == 0) {
      if (i + 1 == args.size()) throw UsageError(arg + " needs a value");
      options.values[arg] = args[++i];
    } else if (options.releaseDir.empty()) {
      options.releaseDir = arg;
    } else {
      throw UsageError("one release folder only");
    }
  }
  for (const char* required : {"-o", "--title", "--version", "--url", "--run-file", "--product"}) {
    if (!options.values.count(required)) throw UsageError(std::string(required) + " is required");
  }
  RefuseUnknownOptions(options.values);
  if (options.values.count("--key") && options.values.count("--root-key"))
    throw UsageError("--key and --root-key: a list is signed with one key");
  // RevokedKeys uses the signing key without testing that there is one and relies on this check: a
  // revocation implies --root-key, hence a key.
  if (!options.revokeKeyFiles.empty() && !options.values.count("--root-key"))
    throw UsageError("--revoke-key needs --root-key: updaters take revocations from a root key's list only");
  if (options.releaseDir.empty() || !ports.system.IsFolder(options.releaseDir)) {
    throw UsageError("RELEASE_DIR must be a folder");
  }
  return options;
}

// The length is taken after the conversion because the limit applies to the bytes in the list: a
// common Chinese character takes three bytes in UTF-8 but two in GBK. A line break would end the
// value early and turn the rest into a line of its own.
std::string CheckedValue(PackSystem& system, const std::string& utf8, const std::string& what) {
  const std::string gbk = ToGbkOrRefuse(system, utf8, what);
  if (gbk.find_first_of("\r\n") != std::string::npos) throw std::runtime_error(what + " holds a line break");
  if (gbk.size() > kIniValueLimit) throw std::runtime_error(what + " is longer than 2047 bytes");
  return gbk;
}

std::string CheckedBaseUrl(PackSystem& system, const std::string& utf8) {
  const std::string url = CheckedValue(system, utf8, "--url");
  // An empty value fails both prefix tests, so url.back() is not reached for it.
  if ((url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) || url.back() != '/') {
    throw std::runtime_error(
        "--url must start with http:// or https:// and end with / (file names are appended to it)");
  }
  return url;
}

// --expires: UTC seconds, or days ahead as "30d".
std::int64_t ExpiresOption(const std::string& option, std::int64_t now) {
  std::string text = option;
  const bool days = !text.empty() && text.back() == 'd';
  if (days) text.pop_back();
  // The digit limits keep the result inside 64 bits: 18 digits fit an int64, and 99999 days are
  // about 8.6 billion seconds. For "30d", text is "30" and the result is now + 2592000.
  const auto value = ParseDecimal(text, days ? 5 : 18);
  if (!value) throw std::runtime_error("--expires must be UTC seconds since 1970 or days ahead, as 30d");
  return days ? now + static_cast<std::int64_t>(*value) * 86400 : static_cast<std::int64_t>(*value);
}

// [Release]'s rollout from --rollout N, or --rollout-days D with --rollout-start (default: now).
std::optional<Rollout> RolloutOptions(std::map<std::string, std::string>& options, std::int64_t now) {
  // With no rollout option the result is nullopt, which stands for every machine. A fixed share
  // has days at 0, by which ChannelAndRolloutText tells it from a ramp, so a ramp of 0 days is
  // refused below.
  const bool fixed = options.count("--rollout") != 0;
  const bool ramp = options.count("--rollout-days") != 0;
  if (fixed && (ramp || options.count("--rollout-start")))
    throw std::runtime_error("--rollout is a fixed share; a ramp is --rollout-days with --rollout-start");
  if (fixed) {
    const auto percent = ParseDecimal(options["--rollout"], 3);
    if (!percent || *percent > 100) throw std::runtime_error("--rollout must be a percent, 0 to 100");
    return Rollout{static_cast<std::uint32_t>(*percent)};
  }
  if (!ramp) {
    if (options.count("--rollout-start")) throw std::runtime_error("--rollout-start needs --rollout-days");
    return std::nullopt;
  }
  const auto days = ParseDecimal(options["--rollout-days"], 4);
  if (!days || *days == 0 || *days > kMaxRolloutDays)
    throw std::runtime_error("--rollout-days must be 1 to " + std::to_string(kMaxRolloutDays));
  std::int64_t start = now;
  if (options.count("--rollout-start")) {
    const auto parsed = ParseDecimal(options["--rollout-start"], 18);
    if (!parsed) throw std::runtime_error("--rollout-start must be UTC seconds since 1970");
    start = static_cast<std::int64_t>(*parsed);
  }
  return Rollout{100, start, static_cast<std::uint32_t>(*days)};
}

// [Release] from --product, --serial (default: now, so that each list made later rises) and --expires
// (default 90 days ahead).
ReleaseInfo ReleaseOptions(std::map<std::string, std::string>& options) {
  ReleaseInfo release;
  release.product = options["--product"];
  if (!IsProductId(release.product))
    throw std::runtime_error("--product must be 1 to 64 of A-Z a-z 0-9 . _ - (the updater's UPDATE_PRODUCT)");
  // One reading of the clock serves the serial, the expiry and the rollout's start, so their
  // defaults agree within a list.
  const std::int64_t now = Now();
  release.serial = static_cast<std::uint64_t>(now);
  if (options.count("--serial")) {
    const auto serial = ParseDecimal(options["--serial"], 19);
    if (!serial) throw std::runtime_error("--serial must be 1 to 19 decimal digits");
    release.serial = *serial;
  }
  release.expires = options.count("--expires") ? ExpiresOption(options["--expires"], now) : now + 90 * 86400;
  // The bound includes now itself, so "0d" is refused as well.
  if (release.expires <= now)
    throw std::runtime_error("--expires lies in the past: the list would be refused");
  if (options.count("--epoch")) {
    const auto epoch = ParseDecimal(options["--epoch"], 19);
    if (!epoch) throw std::runtime_error("--epoch must be 1 to 19 decimal digits");
    release.epoch = *epoch;
  }
  if (options.count("--channel")) {
    release.channel = options["--channel"];
    if (!IsChannelName(release.channel))
      throw std::runtime_error("--channel must be 1 to 32 of A-Z a-z 0-9 _ - (the control file's Channel)");
  }
  release.rollout = RolloutOptions(options, now);
  return release;
}

// Every file of the folder but the variants an earlier make wrote there, hashed.
ReleaseFiles HashReleaseFiles(PackPorts& ports, const std::string& releaseDir) {
  PackSystem& system = ports.system;
  // HashFile needs a FileProgress, but make shows no progress lines, so this one is quiet and
  // Begin and End are left out.
  FileProgress quiet(system, true);
  ReleaseFiles files;
  for (const std::string& relative : system.ListFiles(releaseDir)) {
    // A second make in the same folder would otherwise list the variants the first one wrote. The
    // file beside it must exist, so a release's own data.gz with no data next to it is listed as
    // usual.
    if (IsVariantOfAnother(
            relative, [&](const std::string& other) { return system.IsFile(releaseDir + "/" + other); })) {
      system.Out("skipped  " + relative + ": a variant of the file beside it\n");
      continue;
    }
    std::string name = ToGbkOrRefuse(system, relative, "the file name");
    std::replace(name.begin(), name.end(), '/', '\\');
    if (name.find_first_of(",=") != std::string::npos) {
      throw std::runtime_error("the file name \"" + relative +
                               "\" holds \",\" or \"=\", which the list cannot hold");
    }
    if (const std::string refusal = EntryRefusal(name); !refusal.empty()) {
      throw std::runtime_error("the file name \"" + relative + "\" is " + refusal +
                               ", which the updater refuses as a list entry");
    }
    // name is the GBK entry and relative the UTF-8 path, as in bin\app.exe and bin/app.exe.
    // relatives keeps the way back, so WriteVariants can find the file without converting again.
    files.listed.emplace_back(name, HashFile(ports, releaseDir + "/" + relative, quiet));
    files.relatives[name] = relative;
  }
  // Sorting by the GBK bytes makes the list independent of the order in which ListFiles returns
  // the files.
  std::sort(files.listed.begin(), files.listed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  // AddFiles relies on this: it subtracts one from the count, which would wrap if there were no
  // files.
  if (files.listed.empty()) throw std::runtime_error(releaseDir + " holds no files");
  return files;
}

// The rest of the list's [RunData], and its [Files], from the options and the hashed files.
void AddFiles(PackSystem& system, MakeOptions& options, const ReleaseFiles& files, UpdateList& release) {
  std::map<std::string, std::string>& values = options.values;
  // UpdateFileList is one value, the names joined by commas, so the count starts with the commas:
  // names of 5, 7 and 9 bytes need 2 + 21 = 23 bytes.
  std::size_t joinedLength = files.listed.size() - 1;
  for (const auto& [name, listed] : files.listed) {
    release.updateFiles.push_back(name);
    release.listedFiles.emplace(name, listed);
    joinedLength += name.size();
  }
  if (joinedLength > kIniValueLimit) {
    throw std::runtime_error("UpdateFileList would be longer than the 2047 bytes the updater reads");
  }
  release.runFile = CheckedValue(system, values["--run-file"], "--run-file");
  // The name must match a listed one byte for byte, so a file in a subfolder is given as
  // bin\app.exe, not bin/app.exe, and in the same case.
  if (!release.listedFiles.count(release.runFile)) {
    throw std::runtime_error("--run-file " + values["--run-file"] + " is not in the release folder");
  }
  if (values.count("--delete-list")) {
    SplitString(CheckedValue(system, values["--delete-list"], "--delete-list"), ",", &release.deleteFiles);
  } else {
    release.deleteFiles = release.updateFiles;
  }
  release.title = CheckedValue(system, values["--title"], "--title");
  for (const Language language : {Language::TraditionalChinese, Language::English}) {
    // LanguageTag has to yield the endings spelled in RefuseUnknownOptions, zh-TW and en; with a
    // different tag the lookup below would miss the title that was given.
    const std::string option = std::string("--title-") + LanguageTag(language);
    if (values.count(option)) release.titles[language] = CheckedValue(system, values[option], option);
  }
  release.newVersion = CheckedValue(system, values["--version"], "--version");
}

// The compressed copies and patches beside the release's files, for [Variants].
void WriteVariants(PackPorts& ports, const MakeOptions& options, const ReleaseFiles& files,
                   UpdateList& release) {
  // files was complete before this loop, so variants written into the folder do not become entries
  // of their own.
  for (const auto& [name, listed] : files.listed) {
    FileVariants variants = ports.variants.Write(options.releaseDir, files.relatives.at(name), name, listed,
                                                 options.previousDirs);
    if (variants.compressed || !variants.patches.empty()) release.variants[name] = std::move(variants);
  }
}

// The key that signs the list (--key, or --root-key: the maker says it is a root key), read before any
// file is hashed.
struct SigningKey {
  P256PrivateKey key;
  bool root = false;
};

// An empty result means an unsigned list, which Make still writes. The parser has already refused
// --key together with --root-key, so root alone decides which file is read.
std::optional<SigningKey> ReadSigningKey(PackSystem& system, MakeOptions& options) {
  const bool root = options.values.count("--root-key") != 0;
  if (!root && !options.values.count("--key")) return std::nullopt;
  const std::string& file = options.values[root ? "--root-key" : "--key"];
  const auto key = PrivateKeyFromPem(ReadWhole(system, file));
  if (!key) throw std::runtime_error(file + " is not a P-256 private key");
  return SigningKey{*key, root};
}

// RevokeKeys: the fingerprints of the --revoke-key public keys, never the root key's own.
std::vector<Sha256Digest> RevokedKeys(PackPorts& ports, const MakeOptions& options,
                                      const std::optional<SigningKey>& signing) {
  std::vector<Sha256Digest> revoked;
  for (const std::string& file : options.revokeKeyFiles) {
    const auto key = PublicKeyFromPem(ReadWhole(ports.system, file));
    if (!key) throw std::runtime_error("--revoke-key " + file + " is not a P-256 public key");
    if (*key == signing->key.publicKey)
      throw std::runtime_error("--revoke-key " + file + " is the root key signing this list");
    revoked.push_back(KeyFingerprint(ports.crypto, *key));
  }
  // Each key is counted as 65 bytes: 31 keys make 2015 and fit, 32 would make 2080.
  if (revoked.size() * 65 > kIniValueLimit)
    throw std::runtime_error("more --revoke-key than the 2047 bytes of RevokeKeys hold (31)");
  return revoked;
}

// list has to be the very string Make wrote to -o: the signature covers its exact bytes, so
// formatting the release again or changing line ends in between could break the match.
void WriteSignature(PackPorts& ports, MakeOptions& options, const std::string& list,
                    const std::optional<SigningKey>& signing) {
  const std::string& out = options.values["-o"];
  if (signing) {
    ports.system.WriteWhole(out + kSignatureSuffix,
                            FormatListSignature(ports.signing.SignP256(signing->key, list)));
    ports.system.Out(out + kSignatureSuffix + (signing->root ? ": signed with a root key\n" : ": signed\n"));
  } else {
    ports.system.Out("not signed (no --key): an updater built with a public key will refuse this list\n");
  }
}

}  // namespace

// A throw before the list is written leaves an earlier list at -o as it was, though WriteVariants
// may already have put files into the release folder.
int Make(PackPorts& ports, const std::vector<std::string>& args) {
  MakeOptions options = ParseMakeOptions(ports, args);
  PackSystem& system = ports.system;
  UpdateList release;
  // The options are checked before the files are read: a mistyped one costs no hashing.
  release.baseUrl = CheckedBaseUrl(system, options.values["--url"]);
  // release.release has to be set before the revoked keys are stored through it below; AddFiles
  // then fills the parts of the list that depend on the hashed files.
  release.release = ReleaseOptions(options.values);
  const std::optional<SigningKey> signing = ReadSigningKey(system, options);
  release.release->revokedKeys = RevokedKeys(ports, options, signing);
  const ReleaseFiles files = HashReleaseFiles(ports, options.releaseDir);
  AddFiles(system, options, files, release);
  if (options.WithVariants()) WriteVariants(ports, options, files, release);
  const std::string list = FormatUpdateList(release);

  const std::string& out = options.values["-o"];
  const ReleaseInfo& info = *release.release;
  system.WriteWhole(out, list);
  system.Out(out + ": " + std::to_string(files.listed.size()) + " files, " + info.product + " serial " +
             std::to_string(info.serial) + ", expires " + UtcText(info.expires) + "\n");
  if (info.epoch != 0 || !info.revokedKeys.empty()) {
    system.Out("epoch    " + std::to_string(info.epoch) + ", " + std::to_string(info.revokedKeys.size()) +
               " release keys revoked\n");
  }
  if (info.epoch != 0 && signing && !signing->root) {
    system.Out("note     Epoch=" + std::to_string(info.epoch) +
               " with a release key: updaters take it only once a root key's list has raised them to it\n");
  }
  // The clock is read again here, so after long hashing the share printed for a ramp is that of
  // this moment, not of the start.
  if (!info.channel.empty() || info.rollout)
    system.Out(out + ": " + ChannelAndRolloutText(info, Now()) + "\n");
  WriteSignature(ports, options, list, signing);
  return 0;
}

}  // namespace updater::pack
