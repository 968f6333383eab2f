// update-pack's commands, the same in the native tool and in update-pack.exe: makes a key pair, writes a
// complete update list (and its signature) for a release folder, checks a published release the way the
// updater will fetch it, and tries it with the maker's Update.exe.
#include "pack_commands.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/bounds.h"
#include "base/ini.h"
#include "base/own_files.h"
#include "base/progress.h"
#include "base/sinks.h"
#include "base/support_log.h"
#include "bytes/crypto.h"
#include "bytes/file_hashes.h"
#include "bytes/list_signature.h"
#include "bytes/signing.h"
#include "net/http.h"
#include "pack_common.h"
#include "pack_try.h"
#include "release/control_file.h"
#include "release/paths.h"
#include "release/update_list.h"

namespace updater::pack {
namespace {

using updater::ListedFile;

constexpr char kUsage[] =
    "usage:\n"
    "  update-pack keygen PRIVATE_KEY PUBLIC_KEY\n"
    "  update-pack make RELEASE_DIR -o LIST --title TEXT --version TEXT --url BASE_URL --run-file NAME\n"
    "                   --product ID [--serial N] [--expires UTC_SECONDS|DAYSd] [--delete-list NAME,...]\n"
    "                   [--key PRIVATE_KEY] [--previous EARLIER_RELEASE_DIR]... [--compressed]\n"
    "  update-pack check LIST_URL [--key PUBLIC_KEY] [--product ID] [--previous EARLIER_RELEASE_DIR]...\n"
    "                    [-x PROXY]  (without it: http_proxy, https_proxy, ... natively, the user's\n"
    "                    settings on Windows)\n"
    "  update-pack try OLD_RELEASE_DIR --updater UPDATE_EXE [--timeout SECONDS]\n"
    "  -v before the command prints the lines the updater writes into its support log; -q leaves out the\n"
    "  progress lines of check and try\n";

// --- Keys --------------------------------------------------------------------------------------------------

int Keygen(PackPorts& ports, const std::vector<std::string>& args) {
  if (args.size() != 2) throw UsageError("keygen takes two file names");
  const updater::P256PrivateKey key = ports.signing.NewP256Key();
  // Readable by its owner only, and never written over an existing key.
  ports.system.CreatePrivate(args[0], updater::PrivateKeyToPem(key));
  ports.system.WriteWhole(args[1], updater::PublicKeyToPem(key.publicKey));
  ports.system.Out("private key: " + args[0] + " (keep it secret, off the web server)\npublic key: " +
                   args[1] + " (build the updater with -DUPDATE_PUBLIC_KEY=" + args[1] +
                   " -DUPDATE_PRODUCT=<the id given to make --product>)\n");
  return 0;
}

updater::P256Signature Sign(PackPorts& ports, const std::string& privateKeyFile, const std::string& message) {
  const auto key = updater::PrivateKeyFromPem(ReadWhole(ports.system, privateKeyFile));
  if (!key) throw std::runtime_error(privateKeyFile + " is not a P-256 private key");
  return ports.signing.SignP256(*key, message);
}

// --- make --------------------------------------------------------------------------------------------------

std::string CheckedValue(PackSystem& system, const std::string& utf8, const std::string& what) {
  const std::string gbk = ToGbkOrRefuse(system, utf8, what);
  if (gbk.find_first_of("\r\n") != std::string::npos) throw std::runtime_error(what + " holds a line break");
  if (gbk.size() > updater::kIniValueLimit) throw std::runtime_error(what + " is longer than 2047 bytes");
  return gbk;
}

std::int64_t Now() {
  return static_cast<std::int64_t>(std::time(nullptr));
}

// [Release] from --product, --serial (default: now, so that each list made later rises) and --expires
// (UTC seconds, or days ahead as "30d"; default 90 days ahead).
updater::ReleaseInfo ReleaseOptions(std::map<std::string, std::string>& options) {
  updater::ReleaseInfo release;
  release.product = options["--product"];
  if (!updater::IsProductId(release.product))
    throw std::runtime_error("--product must be 1 to 64 of A-Z a-z 0-9 . _ - (the updater's UPDATE_PRODUCT)");
  const std::int64_t now = Now();
  release.serial = static_cast<std::uint64_t>(now);
  if (options.count("--serial")) {
    const auto serial = updater::ParseDecimal(options["--serial"], 19);
    if (!serial) throw std::runtime_error("--serial must be 1 to 19 decimal digits");
    release.serial = *serial;
  }
  release.expires = now + 90 * 86400;
  if (options.count("--expires")) {
    std::string text = options["--expires"];
    const bool days = !text.empty() && text.back() == 'd';
    if (days) text.pop_back();
    const auto value = updater::ParseDecimal(text, days ? 5 : 18);
    if (!value) throw std::runtime_error("--expires must be UTC seconds since 1970 or days ahead, as 30d");
    release.expires =
        days ? now + static_cast<std::int64_t>(*value) * 86400 : static_cast<std::int64_t>(*value);
  }
  if (release.expires <= now)
    throw std::runtime_error("--expires lies in the past: the list would be refused");
  return release;
}

int Make(PackPorts& ports, const std::vector<std::string>& args) {
  PackSystem& system = ports.system;
  std::map<std::string, std::string> options;
  std::string releaseDir;
  std::vector<std::string> previousDirs;
  bool compressed = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--previous" && i + 1 < args.size()) {
      previousDirs.push_back(args[++i]);
      if (!system.IsFolder(previousDirs.back())) throw UsageError("--previous must be a folder");
    } else if (arg == "--compressed") {
      compressed = true;
    } else if (arg.rfind("-", 0) == 0) {
      if (i + 1 == args.size()) throw UsageError(arg + " needs a value");
      options[arg] = args[++i];
    } else if (releaseDir.empty()) {
      releaseDir = arg;
    } else {
      throw UsageError("one release folder only");
    }
  }
  for (const char* required : {"-o", "--title", "--version", "--url", "--run-file", "--product"}) {
    if (!options.count(required)) throw UsageError(std::string(required) + " is required");
  }
  // Not a structured binding: clang before 16 cannot capture one in a lambda.
  for (const auto& option : options) {
    const std::string& name = option.first;
    static const char* known[] = {"-o",         "--title",       "--version", "--url",
                                  "--run-file", "--delete-list", "--key",     "--product",
                                  "--serial",   "--expires"};
    if (std::find_if(std::begin(known), std::end(known), [&](const char* k) { return name == k; }) ==
        std::end(known)) {
      throw UsageError("unknown option " + name);
    }
  }
  if (releaseDir.empty() || !system.IsFolder(releaseDir)) {
    throw UsageError("RELEASE_DIR must be a folder");
  }
  const bool withVariants = compressed || !previousDirs.empty();
  if (withVariants && !ports.variants) {
    throw UsageError(
        "this build of update-pack has no encoder for --previous and --compressed; make those lists with "
        "update-pack on Linux");
  }

  const std::string url = CheckedValue(system, options["--url"], "--url");
  if ((url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) || url.back() != '/') {
    throw std::runtime_error(
        "--url must start with http:// or https:// and end with / (file names are appended to it)");
  }
  const updater::ReleaseInfo releaseInfo = ReleaseOptions(options);

  FileProgress quiet(system, true);
  std::vector<std::pair<std::string, ListedFile>> files;
  std::map<std::string, std::string> relatives;  // each entry's path in the folder
  for (const std::string& relative : system.ListFiles(releaseDir)) {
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
    files.emplace_back(name, HashFile(ports, releaseDir + "/" + relative, quiet));
    relatives[name] = relative;
  }
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  if (files.empty()) throw std::runtime_error(releaseDir + " holds no files");

  updater::UpdateList release;
  for (const auto& [name, listed] : files) {
    release.updateFiles.push_back(name);
    release.listedFiles.emplace(name, listed);
  }
  std::size_t joinedLength = files.size() - 1;
  for (const auto& file : files) joinedLength += file.first.size();
  if (joinedLength > updater::kIniValueLimit) {
    throw std::runtime_error("UpdateFileList would be longer than the 2047 bytes the updater reads");
  }
  release.runFile = CheckedValue(system, options["--run-file"], "--run-file");
  if (!release.listedFiles.count(release.runFile)) {
    throw std::runtime_error("--run-file " + options["--run-file"] + " is not in the release folder");
  }
  if (options.count("--delete-list")) {
    updater::SplitString(CheckedValue(system, options["--delete-list"], "--delete-list"), ",",
                         &release.deleteFiles);
  } else {
    release.deleteFiles = release.updateFiles;
  }
  release.title = CheckedValue(system, options["--title"], "--title");
  release.newVersion = CheckedValue(system, options["--version"], "--version");
  release.baseUrl = url;
  release.release = releaseInfo;
  if (withVariants) {
    for (const auto& [name, listed] : files) {
      updater::FileVariants variants =
          ports.variants->Write(releaseDir, relatives[name], name, listed, previousDirs);
      if (variants.compressed || !variants.patches.empty()) release.variants[name] = std::move(variants);
    }
  }
  const std::string list = updater::FormatUpdateList(release);

  const std::string& out = options["-o"];
  system.WriteWhole(out, list);
  system.Out(out + ": " + std::to_string(files.size()) + " files, " + releaseInfo.product + " serial " +
             std::to_string(releaseInfo.serial) + ", expires " + UtcText(releaseInfo.expires) + "\n");
  if (options.count("--key")) {
    system.WriteWhole(out + updater::kSignatureSuffix,
                      updater::FormatListSignature(Sign(ports, options["--key"], list)));
    system.Out(out + updater::kSignatureSuffix + ": signed\n");
  } else {
    system.Out("not signed (no --key): an updater built with a public key will refuse this list\n");
  }
  return 0;
}

// --- check -------------------------------------------------------------------------------------------------

// What an updater built with a key will say of [Release], and a warning in time before the list expires.
template <typename Problem>
void CheckRelease(PackSystem& system, const std::optional<updater::ReleaseInfo>& release,
                  const std::string& product, Problem problem) {
  constexpr std::int64_t kWarnDays = 14;
  if (!release) {
    problem(
        "no [Release] section with Product, Serial and Expires: updaters built with a key refuse this list");
    return;
  }
  system.Out("release  " + release->product + " serial " + std::to_string(release->serial) + ", expires " +
             UtcText(release->expires) + "\n");
  if (!product.empty() && release->product != product)
    problem("the list is for product " + release->product + ", not " + product);
  const std::int64_t left = release->expires - Now();
  if (left <= 0) {
    problem("the list expired on " + UtcText(release->expires) +
            ": updaters refuse it; make and sign a new one");
  } else if (left < kWarnDays * 86400) {
    problem("the list expires in less than " + std::to_string(kWarnDays) + " days (" +
            UtcText(release->expires) + "): make and sign a new one before then");
  }
}

int Check(PackPorts& ports, const std::vector<std::string>& args) {
  PackSystem& system = ports.system;
  std::string listUrl;
  std::string keyFile;
  std::string product;
  std::vector<std::string> previousDirs;
  std::optional<std::string> proxyOption;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--previous" && i + 1 < args.size()) {
      previousDirs.push_back(args[++i]);
    } else if (args[i] == "--key" && i + 1 < args.size()) {
      keyFile = args[++i];
    } else if (args[i] == "--product" && i + 1 < args.size()) {
      product = args[++i];
    } else if ((args[i] == "-x" || args[i] == "--proxy") && i + 1 < args.size()) {
      if (!ports.proxies)
        throw UsageError(args[i] + " is not taken here: the system's proxy settings are used");
      proxyOption = args[++i];
    } else if (listUrl.empty() && args[i].rfind("-", 0) != 0) {
      listUrl = args[i];
    } else {
      throw UsageError("unexpected " + args[i]);
    }
  }
  if (listUrl.empty()) throw UsageError("check needs the list's URL");

  std::unique_ptr<ProxyChooser> proxies;
  if (ports.proxies) proxies = ports.proxies(proxyOption ? &*proxyOption : nullptr);
  updater::HttpClient client(ports.network);
  client.SetProxyChooser(proxies.get());
  updater::SilentProgress progress;
  updater::Crypto& crypto = ports.crypto;
  std::vector<std::string> problems;
  auto problem = [&problems, &system](const std::string& text) {
    problems.push_back(text);
    system.Out("PROBLEM  " + text + "\n");
  };

  updater::StringSink listBody;
  try {
    client.Get(listUrl, listBody, progress);
  } catch (const std::exception& error) {
    // The client's messages are GBK (those naming a proxy are Chinese); the console takes UTF-8.
    system.Out("PROBLEM  the list cannot be fetched: " + Show(system, error.what()) + "\n");
    return 1;
  }
  const std::string& list = listBody.bytes;
  system.Out("list     " + listUrl + " (" + std::to_string(list.size()) + " bytes)\n");
  if (list.size() > updater::kListCapBytes) {
    problem("the list is larger than the " + std::to_string(updater::kListCapBytes / 1024) +
            " KiB the updater takes");
  }

  updater::StringSink signatureBody;
  std::optional<std::string> signatureFile;
  try {
    client.Get(listUrl + updater::kSignatureSuffix, signatureBody, progress);
    signatureFile = signatureBody.bytes;
  } catch (const std::exception&) {
  }
  if (signatureFile && signatureFile->size() > updater::kSignatureCapBytes) {
    problem("the signature file is larger than the " + std::to_string(updater::kSignatureCapBytes) +
            " bytes the updater takes");
  }
  if (!keyFile.empty()) {
    const auto key = updater::PublicKeyFromPem(ReadWhole(system, keyFile));
    if (!key) throw std::runtime_error(keyFile + " is not a P-256 public key");
    switch (updater::CheckListSignature(crypto, {*key}, list, signatureFile)) {
      case updater::ListTrust::Signed:
        system.Out("ok       signature matches " + keyFile + "\n");
        break;
      case updater::ListTrust::Unsigned:
        problem("the list is not signed (" + listUrl + updater::kSignatureSuffix +
                " is missing or not a signature)");
        break;
      case updater::ListTrust::BadSignature:
        problem("bad signature: the list was altered or signed with another key than " + keyFile);
        break;
    }
  } else if (signatureFile) {
    system.Out("note     a signature is served; give --key PUBLIC_KEY to check it\n");
  } else {
    system.Out("note     no signature is served: updaters built with a public key will refuse this list\n");
  }

  const updater::UpdateList release = updater::ParseUpdateList(list);
  CheckRelease(system, release.release, product, problem);
  const std::pair<const char*, std::string> values[] = {
      {"TitleStr", release.title},
      {"NewVer", release.newVersion},
      {"URL", release.baseUrl},
      {"RunFile", release.runFile},
      {"UpdateFileList", updater::IniRead(list, updater::kRunDataSection, "UpdateFileList")},
      {"DeleteFileList", updater::IniRead(list, updater::kRunDataSection, "DeleteFileList")}};
  for (const auto& [key, text] : values) {
    if (!system.FromGbk(text)) problem(std::string(key) + " is not valid GBK text: " + Show(system, text));
  }
  const std::string& base = release.baseUrl;
  if (base.empty()) problem("URL is empty");
  const updater::TextList& files = release.updateFiles;
  if (files.empty()) problem("UpdateFileList is empty");
  const std::string& runFile = release.runFile;
  if (!runFile.empty() && std::find(files.begin(), files.end(), runFile) == files.end()) {
    problem("RunFile " + Show(system, runFile) +
            " is not in UpdateFileList (the updater could only start a copy already "
            "in the program folder)");
  }
  for (const std::string& name : release.deleteFiles) {
    if (const std::string refusal = updater::EntryRefusal(name); !refusal.empty())
      problem("DeleteFileList names " + refusal + ", which the updater skips: " + Show(system, name));
  }

  FileProgress fileProgress(system, ports.quiet);
  for (const std::string& name : files) {
    const std::string shown = Show(system, name);
    if (const std::string refusal = updater::EntryRefusal(name); !refusal.empty()) {
      problem("refused name, " + refusal + ": " + shown);
      continue;
    }
    if (!system.FromGbk(name)) problem("the name is not valid GBK: " + shown);
    const auto found = release.listedFiles.find(name);
    const auto listed = found == release.listedFiles.end() ? std::nullopt : std::optional(found->second);
    if (!listed) problem("no size and SHA-256 in [Files]: " + shown);
    updater::DiscardSink discard;
    CountingSink counted(discard, fileProgress);
    updater::HashingSink hashed(counted, crypto);
    fileProgress.Begin(shown);
    try {
      client.Get(base + name, hashed, progress);
    } catch (const std::exception& error) {
      fileProgress.End();
      problem("missing " + shown + ": " + Show(system, error.what()));
      continue;
    }
    fileProgress.End();
    if (listed && !hashed.Matches(*listed)) {
      problem("wrong size or SHA-256: " + shown + " (the served file is not the one listed)");
    } else if (listed) {
      system.Out("ok       " + shown + "\n");
    }
    if (const auto variants = release.variants.find(name); listed && variants != release.variants.end()) {
      if (!ports.variants) {
        system.Out("note     " + shown + ": its compressed copy and patches are not checked by this build\n");
        continue;
      }
      std::string relative = shown;
      std::replace(relative.begin(), relative.end(), '\\', '/');
      ports.variants->Check(client, base, name, relative, *listed, variants->second, previousDirs, problem);
    }
  }

  system.Out(std::to_string(problems.size()) + " problem" + (problems.size() == 1 ? "" : "s") + "\n");
  return problems.empty() ? 0 : 1;
}

// The -v lines on the error stream.
class ErrLog final : public LogSink {
 public:
  explicit ErrLog(PackSystem& system) : system_(system) {}
  void Write(std::string_view message) noexcept override {
    try {
      system_.Err(std::string(message) + "\n");
    } catch (...) {
      // a line that cannot be shown changes nothing
    }
  }

 private:
  PackSystem& system_;
};

}  // namespace

int RunPack(PackPorts ports, std::vector<std::string> args) {
  ErrLog errLog(ports.system);
  std::optional<LogScope> logScope;
  while (!args.empty() && (args[0] == "-v" || args[0] == "-q")) {
    if (args[0] == "-v" && !logScope) logScope.emplace(errLog);
    if (args[0] == "-q") ports.quiet = true;
    args.erase(args.begin());
  }
  const std::string command = args.empty() ? "" : args[0];
  if (!args.empty()) args.erase(args.begin());
  try {
    if (command == "keygen") return Keygen(ports, args);
    if (command == "make") return Make(ports, args);
    if (command == "check") return Check(ports, args);
    if (command == "try") return Try(ports, args);
    ports.system.Err(kUsage);
    return 2;
  } catch (const UsageError& error) {
    ports.system.Err(std::string("update-pack: ") + error.what() + "\n" + kUsage);
    return 2;
  } catch (const std::exception& error) {
    ports.system.Err(std::string("update-pack: ") + error.what() + "\n");
    return 1;
  }
}

}  // namespace updater::pack
