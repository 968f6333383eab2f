// update-pack's command line, the same in the native tool and in update-pack.exe: -v and -q, the usage, the
// key pair of keygen, and make, check, try and state each handed to its own file.
#include "pack_commands.h"

#include <optional>
#include <string>
#include <vector>

#include "base/support_log.h"
#include "bytes/signing.h"
#include "pack_check.h"
#include "pack_common.h"
#include "pack_make.h"
#include "pack_state.h"
#include "pack_try.h"

namespace updater::pack {
namespace {

constexpr char kUsage[] =
    "usage:\n"
    "  update-pack keygen [--root] PRIVATE_KEY PUBLIC_KEY\n"
    "  update-pack make RELEASE_DIR -o LIST --title TEXT --version TEXT --url BASE_URL --run-file NAME\n"
    "                   [--title-zh-TW TEXT] [--title-en TEXT]\n"
    "                   --product ID [--serial N] [--expires UTC_SECONDS|DAYSd] [--delete-list NAME,...]\n"
    "                   [--key PRIVATE_KEY | --root-key PRIVATE_KEY [--revoke-key PUBLIC_KEY]...]\n"
    "                   [--epoch N] [--previous EARLIER_RELEASE_DIR]... [--compressed]\n"
    "                   [--channel NAME] [--rollout PERCENT | --rollout-days D [--rollout-start "
    "UTC_SECONDS]]\n"
    "  update-pack check LIST_URL [--key PUBLIC_KEY]... [--root-key PUBLIC_KEY]... [--product ID]\n"
    "                    [--previous EARLIER_RELEASE_DIR]...\n"
    "                    [-x PROXY]  (without it: http_proxy, https_proxy, ... natively, the user's\n"
    "                    settings on Windows)\n"
    "  update-pack try OLD_RELEASE_DIR --updater UPDATE_EXE [--timeout SECONDS] [--apply-on-exit]\n"
    "                  [--channel NAME] [--bucket 0-99]\n"
    "  update-pack state LIST -o STATE_FILE  (the Update\\release.state an installer lays down)\n"
    "  -v before the command prints the lines the updater writes into its support log; -q leaves out the\n"
    "  progress lines of check and try\n";

// keygen [--root] PRIVATE_KEY PUBLIC_KEY. A root key's files are the same PEM as a release key's: what
// makes it a root key is the build option it goes into and make's --root-key.
int Keygen(PackPorts& ports, std::vector<std::string> args) {
  const bool root = !args.empty() && args[0] == "--root";
  if (root) args.erase(args.begin());
  if (args.size() != 2) throw UsageError("keygen takes two file names");
  const updater::P256PrivateKey key = ports.signing.NewP256Key();
  // Readable by its owner only, and never written over an existing key.
  ports.system.CreatePrivate(args[0], updater::PrivateKeyToPem(key));
  ports.system.WriteWhole(args[1], updater::PublicKeyToPem(key.publicKey));
  if (root) {
    ports.system.Out(
        "root private key: " + args[0] +
        " (a root key: keep it offline, never on a machine that makes or serves releases; sign "
        "with make --root-key only to raise the epoch or revoke release keys)\nroot public key: " +
        args[1] + " (build the updater with -DUPDATE_ROOT_KEY=" + args[1] + " beside -DUPDATE_PUBLIC_KEY)\n");
    return 0;
  }
  ports.system.Out("private key: " + args[0] + " (keep it secret, off the web server)\npublic key: " +
                   args[1] + " (build the updater with -DUPDATE_PUBLIC_KEY=" + args[1] +
                   " -DUPDATE_PRODUCT=<the id given to make --product>)\n");
  return 0;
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
    if (command == "state") return State(ports, args);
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
