// update-pack: the publisher's tool. Makes a key pair, writes a complete update list (and its signature) for
// a release folder, and checks a published release the way the updater will fetch it.
#include <fcntl.h>
#include <iconv.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bounds.h"
#include "control_file.h"
#include "crypto.h"
#include "file_hashes.h"
#include "http.h"
#include "ini.h"
#include "list_signature.h"
#include "paths.h"
#include "posix_network.h"
#include "progress.h"
#include "release_variants.h"
#include "sinks.h"
#include "stderr_log.h"
#include "update_list.h"

namespace {

using updater::ListedFile;

// Runs one of three commands picked in main: keygen writes a key pair, make turns a folder into a
// list, and check downloads a published list and the files it names to compare them. Text arrives
// in UTF-8 and is converted to GBK before it enters a list; Show turns it back for printing. make
// hashes and sorts the files, validates the values, formats the list once and signs that same
// string. check reports problems as it meets them and goes on where it can, and their count
// decides its exit status. UsageError marks a wrong command line, which main answers with the
// usage text.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

constexpr char kUsage[] =
    "usage:\n"
    "  update-pack keygen PRIVATE_KEY PUBLIC_KEY\n"
    "  update-pack make RELEASE_DIR -o LIST --title TEXT --version TEXT --url BASE_URL --run-file NAME\n"
    "                   --product ID [--serial N] [--expires UTC_SECONDS|DAYSd] [--delete-list NAME,...]\n"
    "                   [--key PRIVATE_KEY] [--previous EARLIER_RELEASE_DIR]... [--compressed]\n"
    "  update-pack check LIST_URL [--key PUBLIC_KEY] [--product ID] [--previous EARLIER_RELEASE_DIR]...\n"
    "  -v before the command prints the lines the updater writes into its support log\n";

// --- Texts -------------------------------------------------------------------------------------------------

std::optional<std::string> Convert(const std::string& text, const char* to, const char* from) {
  // Converts the whole text in one iconv call. Nothing is returned when the text holds a sequence
  // that is invalid, cut short or has no counterpart in the target; an exception means that iconv
  // lacks the conversion itself.
  iconv_t converter = iconv_open(to, from);
  if (converter == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv cannot convert to GBK");
  // Four output bytes for each input byte leave ample room for either direction, and the extra 4
  // keep the buffer from being empty for an empty text.
  std::string out(text.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char* outPtr = out.data();
  std::size_t outLeft = out.size();
  const std::size_t result = iconv(converter, &in, &inLeft, &outPtr, &outLeft);
  iconv_close(converter);
  if (result == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
  // outLeft is the unused tail. For "abc" the buffer has 16 bytes, iconv leaves 13, and 3 remain.
  out.resize(out.size() - outLeft);
  return out;
}

// UTF-8 (arguments, file names) to GBK, or a clear refusal.
std::string ToGbk(const std::string& utf8, const std::string& what) {
  auto gbk = Convert(utf8, "GBK", "UTF-8");
  if (!gbk) throw std::runtime_error(what + " \"" + utf8 + "\" cannot be written in GBK");
  return *gbk;
}

// For the terminal: GBK shown as UTF-8, and bytes that are not GBK as \xNN.
std::string Show(const std::string& gbk) {
  // The fallback works on the whole text: one bad sequence makes every byte from 0x80 up appear as
  // hex, including those of valid characters. A byte 0xFF becomes the four characters \xFF.
  if (auto utf8 = Convert(gbk, "UTF-8", "GBK")) return *utf8;
  std::string shown;
  for (const char c : gbk) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      shown += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      shown += hex;
    }
  }
  return shown;
}

bool IsValidGbk(const std::string& text) {
  // Validity is tested by converting and dropping the result, so an empty text counts as valid.
  return Convert(text, "UTF-8", "GBK").has_value();
}

// --- Keys --------------------------------------------------------------------------------------------------

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct MdFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Only a failed open is reported here; an empty file gives an empty string.
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteWhole(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The stream keeps its failed state, so this one test after the flush covers a failed open and a
  // failed write too. The flush is needed because a full disk may show only when the buffered
  // bytes go out.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

// Writes the private key first and the public key second. O_EXCL makes the command fail if the
// private key file exists, before the public file is touched, whereas an existing public file is
// replaced.
int Keygen(const std::vector<std::string>& args) {
  if (args.size() != 2) throw UsageError("keygen takes two file names");
  Key key(EVP_EC_gen("P-256"));
  if (!key) throw std::runtime_error("cannot make a P-256 key");
  // Readable by its owner only, and never written over an existing key.
  const int fd = ::open(args[0].c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + args[0] + ": " + std::strerror(errno));
  ::fchmod(fd, 0600);
  // BIO_CLOSE hands the descriptor to the BIO, which closes it when freed; closing fd separately
  // as well would close it twice.
  Bio privateOut(BIO_new_fd(fd, BIO_CLOSE));
  // The null cipher and passphrase arguments write the key unencrypted, so the file mode set above
  // is what limits who can read it.
  if (!privateOut ||
      PEM_write_bio_PrivateKey(privateOut.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    throw std::runtime_error("cannot write " + args[0]);
  }
  // Frees the BIO now, which closes the private key file before the public one is opened.
  privateOut.reset();
  Bio publicOut(BIO_new_file(args[1].c_str(), "wb"));
  if (!publicOut || PEM_write_bio_PUBKEY(publicOut.get(), key.get()) != 1) {
    throw std::runtime_error("cannot write " + args[1]);
  }
  std::printf(
      "private key: %s (keep it secret, off the web server)\npublic key: %s (build the updater with "
      "-DUPDATE_PUBLIC_KEY=%s -DUPDATE_PRODUCT=<the id given to make --product>)\n",
      args[0].c_str(), args[1].c_str(), args[1].c_str());
  return 0;
}

// Signs the message with ECDSA over SHA-256 and converts OpenSSL's DER result to the P256Signature
// form that the list signature uses.
updater::P256Signature Sign(const std::string& privateKeyFile, const std::string& message) {
  Bio in(BIO_new_file(privateKeyFile.c_str(), "rb"));
  Key key(in ? PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr) : nullptr);
  // A file that cannot be opened leaves key null as well, so it gets this same message. The test
  // accepts an EC key on whatever curve; the curve matters only at the conversion below.
  if (!key || !EVP_PKEY_is_a(key.get(), "EC"))
    throw std::runtime_error(privateKeyFile + " is not an EC private key");
  std::unique_ptr<EVP_MD_CTX, MdFree> context(EVP_MD_CTX_new());
  std::size_t length = 0;
  // With a null output buffer EVP_DigestSign only reports the largest size a signature may take;
  // the second call does the signing.
  if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) != 1) {
    throw std::runtime_error("cannot sign with " + privateKeyFile);
  }
  std::string der(length, '\0');
  if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(der.data()), &length,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
    throw std::runtime_error("cannot sign with " + privateKeyFile);
  }
  // A DER signature varies in length, because its two integers drop leading zero bytes or gain
  // one. For P-256 the first call may announce 72 bytes and the second write 70, so the unused
  // tail must go before parsing.
  der.resize(length);
  const auto signature = updater::SignatureFromDer(der);
  if (!signature) throw std::runtime_error(privateKeyFile + " is not a P-256 key");
  return *signature;
}

// --- make --------------------------------------------------------------------------------------------------

ListedFile HashFile(updater::Crypto& crypto, const std::filesystem::path& path) {
  // Reads in pieces of 1 MiB, so memory use does not grow with the file. The size is the sum of
  // the bytes hashed, not a separate query, so size and hash describe the same data.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  auto hash = crypto.NewSha256();
  std::vector<char> buffer(1 << 20);
  std::uint64_t size = 0;
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read usually falls short and sets the end-of-file state, yet its bytes still count.
    // A file of 1.5 MiB gives 1048576 and then 524288 bytes, after which the loop ends.
    const auto got = static_cast<std::size_t>(in.gcount());
    hash->Update(buffer.data(), got);
    size += got;
  }
  // Reaching the end also stops the loop, so bad() is what tells a read error from a normal
  // finish.
  if (in.bad()) throw std::runtime_error("cannot read " + path.string());
  return {size, hash->Finish()};
}

std::string CheckedValue(const std::string& utf8, const std::string& what) {
  // Conversion comes first because the limit counts GBK bytes, not UTF-8 ones: 1000 Chinese
  // characters take 3000 bytes in UTF-8 but 2000 in GBK, and so pass.
  const std::string gbk = ToGbk(utf8, what);
  // A list is made of lines, so a line break inside a value would end it early and start a line of
  // its own.
  if (gbk.find_first_of("\r\n") != std::string::npos) throw std::runtime_error(what + " holds a line break");
  if (gbk.size() > updater::kIniValueLimit) throw std::runtime_error(what + " is longer than 2047 bytes");
  return gbk;
}

std::int64_t Now() {
  return static_cast<std::int64_t>(std::time(nullptr));
}

// "2026-03-16 12:00 UTC"
std::string UtcText(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  char text[32] = "?";
  // The "?" set above stays as the answer when gmtime_r cannot represent the time.
  if (gmtime_r(&time, &parts)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
  return text;
}

// [Release] from --product, --serial (default: now, so that each list made later rises) and --expires
// (UTC seconds, or days ahead as "30d"; default 90 days ahead).
updater::ReleaseInfo ReleaseOptions(std::map<std::string, std::string>& options) {
  // The map is taken non-const because operator[] may insert. Optional settings are therefore
  // tested with count before they are read, so that a missing one keeps its default.
  updater::ReleaseInfo release;
  release.product = options["--product"];
  if (!updater::IsProductId(release.product))
    throw std::runtime_error("--product must be 1 to 64 of A-Z a-z 0-9 . _ - (the updater's UPDATE_PRODUCT)");
  const std::int64_t now = Now();
  release.serial = static_cast<std::uint64_t>(now);
  if (options.count("--serial")) {
    // Nineteen digits is the longest length at which every decimal number fits an unsigned 64-bit
    // integer.
    const auto serial = updater::ParseDecimal(options["--serial"], 19);
    if (!serial) throw std::runtime_error("--serial must be 1 to 19 decimal digits");
    release.serial = *serial;
  }
  release.expires = now + 90 * 86400;
  if (options.count("--expires")) {
    std::string text = options["--expires"];
    // The trailing d selects days: "30d" becomes 30, then now + 30 * 86400, which is now + 2592000
    // seconds. Without it the number is an absolute time.
    const bool days = !text.empty() && text.back() == 'd';
    if (days) text.pop_back();
    // The digit limits keep the arithmetic in range: 99999 days are about 8.6 billion seconds, and
    // 18 digits fit a signed 64-bit integer.
    const auto value = updater::ParseDecimal(text, days ? 5 : 18);
    if (!value) throw std::runtime_error("--expires must be UTC seconds since 1970 or days ahead, as 30d");
    release.expires =
        days ? now + static_cast<std::int64_t>(*value) * 86400 : static_cast<std::int64_t>(*value);
  }
  // Equality is refused too, so "0d" fails.
  if (release.expires <= now)
    throw std::runtime_error("--expires lies in the past: the list would be refused");
  return release;
}

// Arguments and the plain values are checked before the folder is hashed, so a mistake shows up
// quickly. The run file, the delete list, the title and the version follow after the scan, and
// nothing is written until all of them have passed.
int Make(const std::vector<std::string>& args) {
  std::map<std::string, std::string> options;
  std::string releaseDir;
  std::vector<std::filesystem::path> previousDirs;
  bool compressed = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // --previous may repeat, so it is collected here and not in the map, where a later value
    // replaces an earlier one. As the last argument it falls through to the general branch, which
    // reports the missing value.
    if (arg == "--previous" && i + 1 < args.size()) {
      previousDirs.emplace_back(args[++i]);
      if (!std::filesystem::is_directory(previousDirs.back()))
        throw UsageError("--previous must be a folder");
    } else if (arg == "--compressed") {
      compressed = true;
    } else if (arg.rfind("-", 0) == 0) {
      if (i + 1 == args.size()) throw UsageError(arg + " needs a value");
      // The next argument is taken as the value whatever it looks like, even if it starts with a
      // dash. Unknown names are stored as well and refused after the loop.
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
  for (const auto& [name, value] : options) {
    static const char* known[] = {"-o",         "--title",       "--version", "--url",
                                  "--run-file", "--delete-list", "--key",     "--product",
                                  "--serial",   "--expires"};
    if (std::find_if(std::begin(known), std::end(known), [&](const char* k) { return name == k; }) ==
        std::end(known)) {
      throw UsageError("unknown option " + name);
    }
  }
  if (releaseDir.empty() || !std::filesystem::is_directory(releaseDir)) {
    throw UsageError("RELEASE_DIR must be a folder");
  }

  const std::string url = CheckedValue(options["--url"], "--url");
  // An empty URL fails the prefix tests first, so back() is not reached on an empty string.
  if ((url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) || url.back() != '/') {
    throw std::runtime_error(
        "--url must start with http:// or https:// and end with / (file names are appended to it)");
  }
  const updater::ReleaseInfo releaseInfo = ReleaseOptions(options);

  auto crypto = updater::NewSystemCrypto();
  std::vector<std::pair<std::string, ListedFile>> files;
  std::map<std::string, std::string> relatives;  // each entry's path in the folder
  const std::filesystem::path releasePath(releaseDir);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(releaseDir)) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = std::filesystem::relative(entry.path(), releaseDir).generic_string();
    // Compressed copies and patches can lie in the release folder from an earlier run. One is left
    // out when the file it belongs to is there, so that it is not listed as a file of its own.
    if (updater::IsVariantOfAnother(relative, [&](const std::string& other) {
          return std::filesystem::is_regular_file(releasePath / other);
        })) {
      std::printf("skipped  %s: a variant of the file beside it\n", relative.c_str());
      continue;
    }
    std::string name = ToGbk(relative, "the file name");
    // Replacing single bytes works in GBK because the second byte of a character is at least 0x40,
    // while "/" is 0x2F. The same holds for "," (0x2C) and "=" (0x3D) in the test below. It would
    // not hold for a search for a backslash, 0x5C, which can be a second byte.
    std::replace(name.begin(), name.end(), '/', '\\');
    if (name.find_first_of(",=") != std::string::npos) {
      throw std::runtime_error("the file name \"" + relative +
                               "\" holds \",\" or \"=\", which the list cannot hold");
    }
    files.emplace_back(name, HashFile(*crypto, entry.path()));
    // Keeps the UTF-8 path with forward slashes, because the GBK name with backslashes does not
    // lead to the file on this system.
    relatives[name] = relative;
  }
  // A directory is walked in no fixed order; sorting by GBK bytes gives the same file order for
  // the same content.
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  if (files.empty()) throw std::runtime_error(releaseDir + " holds no files");

  updater::UpdateList release;
  for (const auto& [name, listed] : files) {
    release.updateFiles.push_back(name);
    release.listedFiles.emplace(name, listed);
  }
  // The names are joined by commas into one value: three names of 10 bytes need 30 + 2 = 32 bytes.
  // The empty folder was refused above, so the subtraction cannot wrap around.
  std::size_t joinedLength = files.size() - 1;
  for (const auto& file : files) joinedLength += file.first.size();
  if (joinedLength > updater::kIniValueLimit) {
    throw std::runtime_error("UpdateFileList would be longer than the 2047 bytes the updater reads");
  }
  release.runFile = CheckedValue(options["--run-file"], "--run-file");
  // The lookup uses names as they are listed, so a program in a subfolder is given with a
  // backslash, as bin\game.exe.
  if (!release.listedFiles.count(release.runFile)) {
    throw std::runtime_error("--run-file " + options["--run-file"] + " is not in the release folder");
  }
  // Without --delete-list, the files to delete are the same as the files to update.
  if (options.count("--delete-list")) {
    updater::SplitString(CheckedValue(options["--delete-list"], "--delete-list"), ",", &release.deleteFiles);
  } else {
    release.deleteFiles = release.updateFiles;
  }
  release.title = CheckedValue(options["--title"], "--title");
  release.newVersion = CheckedValue(options["--version"], "--version");
  release.baseUrl = url;
  release.release = releaseInfo;
  // Variants are made only on request: --compressed asks for them, and so does each earlier
  // release given with --previous. Files for which none was produced get no entry in the list.
  if (compressed || !previousDirs.empty()) {
    for (const auto& [name, listed] : files) {
      updater::FileVariants variants =
          updater::WriteVariants(*crypto, releasePath, relatives[name], name, listed, previousDirs);
      if (variants.compressed || !variants.patches.empty()) release.variants[name] = std::move(variants);
    }
  }
  // The list is formatted once and kept, because the signature covers its exact bytes. Formatting
  // it again for signing, or changing the file afterwards, could make the two disagree.
  const std::string list = updater::FormatUpdateList(release);

  const std::string& out = options["-o"];
  WriteWhole(out, list);
  std::printf("%s: %zu files, %s serial %llu, expires %s\n", out.c_str(), files.size(),
              releaseInfo.product.c_str(), static_cast<unsigned long long>(releaseInfo.serial),
              UtcText(releaseInfo.expires).c_str());
  if (options.count("--key")) {
    // The signature goes beside the list under the same name plus kSignatureSuffix; check builds
    // its signature URL in the same way.
    WriteWhole(out + updater::kSignatureSuffix, updater::FormatListSignature(Sign(options["--key"], list)));
    std::printf("%s%s: signed\n", out.c_str(), updater::kSignatureSuffix);
  } else {
    std::printf("not signed (no --key): an updater built with a public key will refuse this list\n");
  }
  return 0;
}

// --- check -------------------------------------------------------------------------------------------------

// What an updater built with a key will say of [Release], and a warning in time before the list expires.
template <typename Problem>
void CheckRelease(const std::optional<updater::ReleaseInfo>& release, const std::string& product,
                  Problem problem) {
  // The threshold is 14 * 86400 = 1209600 seconds. A list with 13 days left (1123200 seconds) is
  // reported, and one with exactly 14 days is not.
  constexpr std::int64_t kWarnDays = 14;
  // Without the section there is nothing to compare, so this ends the release check; the caller
  // goes on with the files.
  if (!release) {
    problem(
        "no [Release] section with Product, Serial and Expires: updaters built with a key refuse this list");
    return;
  }
  std::printf("release  %s serial %llu, expires %s\n", release->product.c_str(),
              static_cast<unsigned long long>(release->serial), UtcText(release->expires).c_str());
  // An empty product means that --product was not given, and then any product is accepted.
  if (!product.empty() && release->product != product)
    problem("the list is for product " + release->product + ", not " + product);
  // The early warning goes through problem too, so a list close to its end makes check exit with 1
  // although it has not expired yet.
  const std::int64_t left = release->expires - Now();
  if (left <= 0) {
    problem("the list expired on " + UtcText(release->expires) +
            ": updaters refuse it; make and sign a new one");
  } else if (left < kWarnDays * 86400) {
    problem("the list expires in less than " + std::to_string(kWarnDays) + " days (" +
            UtcText(release->expires) + "): make and sign a new one before then");
  }
}

// Works from the outside in: the list, its signature, its values, then each file and its variants.
// Unlike make, it accepts options in any order around one URL, and an option without its value
// ends in the "unexpected" error.
int Check(const std::vector<std::string>& args) {
  std::string listUrl;
  std::string keyFile;
  std::string product;
  std::vector<std::filesystem::path> previousDirs;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--previous" && i + 1 < args.size()) {
      previousDirs.emplace_back(args[++i]);
    } else if (args[i] == "--key" && i + 1 < args.size()) {
      keyFile = args[++i];
    } else if (args[i] == "--product" && i + 1 < args.size()) {
      product = args[++i];
    } else if (listUrl.empty() && args[i].rfind("-", 0) != 0) {
      listUrl = args[i];
    } else {
      throw UsageError("unexpected " + args[i]);
    }
  }
  if (listUrl.empty()) throw UsageError("check needs the list's URL");

  updater::PosixNetwork network;
  updater::HttpClient client(network);
  updater::SilentProgress progress;
  auto crypto = updater::NewSystemCrypto();
  std::vector<std::string> problems;
  // Prints each problem at once, so progress is visible during long downloads, and keeps it for
  // the count and exit status at the end.
  auto problem = [&problems](const std::string& text) {
    problems.push_back(text);
    std::printf("PROBLEM  %s\n", text.c_str());
  };

  updater::StringSink listBody;
  try {
    client.Get(listUrl, listBody, progress);
  } catch (const std::exception& error) {
    std::printf("PROBLEM  the list cannot be fetched: %s\n", error.what());
    // Every later step needs the list, so this failure ends the command, while an oversized list
    // is only reported and still examined.
    return 1;
  }
  const std::string& list = listBody.bytes;
  std::printf("list     %s (%zu bytes)\n", listUrl.c_str(), list.size());
  if (list.size() > updater::kListCapBytes) {
    problem("the list is larger than the " + std::to_string(updater::kListCapBytes / 1024) +
            " KiB the updater takes");
  }

  updater::StringSink signatureBody;
  std::optional<std::string> signatureFile;
  try {
    client.Get(listUrl + updater::kSignatureSuffix, signatureBody, progress);
    // Assigned only after Get returns, so a download that fails midway leaves signatureFile unset
    // and its partial bytes unused. A failed fetch is then treated as an absent signature.
    signatureFile = signatureBody.bytes;
  } catch (const std::exception&) {
  }
  if (signatureFile && signatureFile->size() > updater::kSignatureCapBytes) {
    problem("the signature file is larger than the " + std::to_string(updater::kSignatureCapBytes) +
            " bytes the updater takes");
  }
  if (!keyFile.empty()) {
    const auto key = updater::PublicKeyFromPem(ReadWhole(keyFile));
    // A bad key file is a mistake in the local arguments and no problem of the release, so it
    // throws and ends the command.
    if (!key) throw std::runtime_error(keyFile + " is not a P-256 public key");
    // The signature is checked against the bytes as fetched, not against the parsed list.
    switch (updater::CheckListSignature(*crypto, {*key}, list, signatureFile)) {
      case updater::ListTrust::Signed:
        std::printf("ok       signature matches %s\n", keyFile.c_str());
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
    std::printf("note     a signature is served; give --key PUBLIC_KEY to check it\n");
  } else {
    std::printf("note     no signature is served: updaters built with a public key will refuse this list\n");
  }

  const updater::UpdateList release = updater::ParseUpdateList(list);
  CheckRelease(release.release, product, problem);
  // The two file lists are read again as raw values, so their GBK validity is tested on the whole
  // text before any splitting at commas.
  const std::pair<const char*, std::string> values[] = {
      {"TitleStr", release.title},
      {"NewVer", release.newVersion},
      {"URL", release.baseUrl},
      {"RunFile", release.runFile},
      {"UpdateFileList", updater::IniRead(list, updater::kRunDataSection, "UpdateFileList")},
      {"DeleteFileList", updater::IniRead(list, updater::kRunDataSection, "DeleteFileList")}};
  for (const auto& [key, text] : values) {
    if (!IsValidGbk(text)) problem(std::string(key) + " is not valid GBK text: " + Show(text));
  }
  const std::string& base = release.baseUrl;
  if (base.empty()) problem("URL is empty");
  const updater::TextList& files = release.updateFiles;
  if (files.empty()) problem("UpdateFileList is empty");
  const std::string& runFile = release.runFile;
  // An empty RunFile is not reported here; only a name that UpdateFileList lacks is.
  if (!runFile.empty() && std::find(files.begin(), files.end(), runFile) == files.end()) {
    problem("RunFile " + Show(runFile) +
            " is not in UpdateFileList (the updater could only start a copy already "
            "in the program folder)");
  }
  for (const std::string& name : release.deleteFiles) {
    if (const std::string refusal = updater::EntryRefusal(name); !refusal.empty())
      problem("DeleteFileList names " + refusal + ", which the updater skips: " + Show(name));
  }

  for (const std::string& name : files) {
    const std::string shown = Show(name);
    if (const std::string refusal = updater::EntryRefusal(name); !refusal.empty()) {
      // A refused name is not requested at all, and the loop goes on with the next one.
      problem("refused name, " + refusal + ": " + shown);
      continue;
    }
    if (!IsValidGbk(name)) problem("the name is not valid GBK: " + shown);
    const auto found = release.listedFiles.find(name);
    const auto listed = found == release.listedFiles.end() ? std::nullopt : std::optional(found->second);
    // A file without an entry is still downloaded to show that it is served, but it gets neither
    // an "ok" nor a mismatch, since there is nothing to compare.
    if (!listed) problem("no size and SHA-256 in [Files]: " + shown);
    updater::DiscardSink discard;
    // The body is hashed as it arrives and then dropped, so large files need neither disk space
    // nor memory here.
    updater::HashingSink hashed(discard, *crypto);
    try {
      client.Get(base + name, hashed, progress);
    } catch (const std::exception& error) {
      problem("missing " + shown + ": " + error.what());
      continue;
    }
    if (listed && !hashed.Matches(*listed)) {
      problem("wrong size or SHA-256: " + shown + " (the served file is not the one listed)");
    } else if (listed) {
      std::printf("ok       %s\n", shown.c_str());
    }
    // Variants are checked against the listed size and hash, so they need listed to be set. A
    // mismatch in the plain file does not skip them; a failed download does, through the continue
    // above.
    if (const auto variants = release.variants.find(name); listed && variants != release.variants.end()) {
      std::string relative = shown;
      // Done on the UTF-8 text because in GBK the byte 0x5C may be the second half of a character
      // and must not be changed. The result is the path to look for under the earlier release
      // folders.
      std::replace(relative.begin(), relative.end(), '\\', '/');
      updater::CheckVariants(client, *crypto, base, name, relative, *listed, variants->second, previousDirs,
                             problem);
    }
  }

  std::printf("%zu problem%s\n", problems.size(), problems.size() == 1 ? "" : "s");
  return problems.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  updater::StderrLog stderrLog;
  // Declared after stderrLog, so it is destroyed before the log that it refers to.
  std::optional<updater::LogScope> logScope;
  if (argc > 1 && std::string(argv[1]) == "-v") {
    logScope.emplace(stderrLog);
    // Shifting by one puts the command back at argv[1]: "update-pack -v check URL" goes from argc
    // 4 to 3. A -v placed later is left to the command's own parsing.
    --argc;
    ++argv;
  }
  // min keeps the start within the array: with no command, argc is 1 and the range is empty, where
  // argv + 2 would lie beyond its end.
  const std::vector<std::string> args(argv + std::min(argc, 2), argv + argc);
  const std::string command = argc > 1 ? argv[1] : "";
  try {
    if (command == "keygen") return Keygen(args);
    if (command == "make") return Make(args);
    if (command == "check") return Check(args);
    std::fputs(kUsage, stderr);
    return 2;
  } catch (const UsageError& error) {
    std::fprintf(stderr, "update-pack: %s\n%s", error.what(), kUsage);
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "update-pack: %s\n", error.what());
    return 1;
  }
}
