#include "pack_try.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/own_files.h"
#include "base/support_log.h"
#include "release/control_file.h"
#include "release/paths.h"
#include "release/release_state.h"
#include "release/update_list.h"

namespace updater::pack {
namespace {

constexpr int kDefaultTimeoutSeconds = 300;
// A box in an automatic run waits for a user who is not there: the run is given this long to log the rest.
constexpr auto kBoxGrace = std::chrono::seconds(2);

// NewOK=0 fetches the list; AutoUpdate starts the run without a click; NeedRun=0 leaves the host alone.
constexpr char kControlFile[] = "[RunData]\r\nNewOK=0\r\nCurrentVer=\r\nAutoUpdate=1\r\nNeedRun=0\r\n";
// The same run as a host program's user would get it with ApplyOnExit=1: no host runs in the try's folder,
// so the install follows the download at once, as when the host has already ended.
constexpr char kApplyOnExitControlFile[] =
    "[RunData]\r\nNewOK=0\r\nCurrentVer=\r\nAutoUpdate=0\r\nNeedRun=0\r\nApplyOnExit=1\r\n";
// What the support log says when a run took ApplyOnExit up to the install.
constexpr char kAppliedOnExit[] = "run: the host program is not running; installing";
// What the support log says when the machine had nothing to take (outside the rollout, or already there).
constexpr char kUpToDate[] = "start-up: already up to date";

struct TryOptions {
  std::string oldRelease;
  std::string updater;
  int timeoutSeconds = kDefaultTimeoutSeconds;
  bool applyOnExit = false;
  std::string channel;                  // the control file's Channel
  std::optional<std::uint32_t> bucket;  // the rollout bucket the trial machine starts with
};

std::uint32_t BucketOption(const std::string& value) {
  const auto bucket = ParseDecimal(value, 2);
  if (!bucket) throw UsageError("--bucket takes 0 to 99");
  return static_cast<std::uint32_t>(*bucket);
}

TryOptions ParseTryOptions(const std::vector<std::string>& args) {
  TryOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if ((arg == "--updater" || arg == "--timeout") && i + 1 < args.size()) {
      const std::string& value = args[++i];
      if (arg == "--updater") {
        options.updater = value;
      } else {
        const bool digits =
            !value.empty() && value.size() <= 5 && value.find_first_not_of("0123456789") == std::string::npos;
        if (!digits || std::stoi(value) == 0) throw UsageError("--timeout takes 1 to 99999 seconds");
        options.timeoutSeconds = std::stoi(value);
      }
    } else if (arg == "--apply-on-exit") {
      options.applyOnExit = true;
    } else if (arg == "--bucket" && i + 1 < args.size()) {
      options.bucket = BucketOption(args[++i]);
    } else if (arg == "--channel" && i + 1 < args.size()) {
      options.channel = args[++i];
      if (!IsChannelName(options.channel)) throw UsageError("--channel takes 1 to 32 of A-Z a-z 0-9 _ -");
    } else if (options.oldRelease.empty() && arg.rfind("-", 0) != 0) {
      options.oldRelease = arg;
    } else {
      throw UsageError("unexpected " + arg);
    }
  }
  if (options.oldRelease.empty()) throw UsageError("try needs the old release's folder");
  if (options.updater.empty()) throw UsageError("try needs --updater Update.exe (the one you ship)");
  return options;
}

// The messages of the support log's lines, without their stamps.
std::vector<std::string> LogMessages(PackSystem& system, const std::string& path) {
  std::vector<std::string> messages;
  if (!system.IsFile(path)) return messages;
  const std::string text = ReadWhole(system, path);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // "2026-12-16 13:50:31.123 [500] message"
    const std::size_t thread = line.find("] ");
    if (thread != std::string::npos) messages.push_back(line.substr(thread + 2));
    start = end + 1;
  }
  return messages;
}

// The support log of the updater in folder.
std::string LogPath(const std::string& folder) {
  return folder + "/" + kStagingFolderName + "/" + kLogFileName;
}

std::vector<std::string> WithPrefix(const std::vector<std::string>& messages, const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& message : messages) {
    if (message.rfind(prefix, 0) == 0) found.push_back(message.substr(prefix.size()));
  }
  return found;
}

// The temporary folder of a try: removed unless a report asks for a look at it.
class TryFolder {
 public:
  explicit TryFolder(PackSystem& system) : system_(system), base_(system.MakeTempFolder()) {}
  ~TryFolder() {
    if (!keep_) system_.RemoveTree(base_);
  }
  TryFolder(const TryFolder&) = delete;
  TryFolder& operator=(const TryFolder&) = delete;

  // The program folder within it.
  std::string App() const { return base_ + "/app"; }
  void Keep() { keep_ = true; }

 private:
  PackSystem& system_;
  const std::string base_;
  bool keep_ = false;
};

// The old release as installed in folder, with the updater beside it and its control file asking for a
// fetch and an automatic run; says how many files the old release holds.
void LayOut(PackSystem& system, const TryOptions& options, const std::string& folder) {
  system.CreateFolders(folder + "/" + kStagingFolderName);
  const std::vector<std::string> oldFiles = system.ListFiles(options.oldRelease);
  for (const std::string& name : oldFiles) {
    const std::size_t slash = name.rfind('/');
    if (slash != std::string::npos) {
      // The updater makes no folder: an installed program has its sub-folders in Update\ too.
      system.CreateFolders(folder + "/" + name.substr(0, slash));
      system.CreateFolders(folder + "/" + kStagingFolderName + "/" + name.substr(0, slash));
    }
    system.CopyFile(options.oldRelease + "/" + name, folder + "/" + name);
  }
  system.CopyFile(options.updater, folder + "/Update.exe");
  std::string control = options.applyOnExit ? kApplyOnExitControlFile : kControlFile;
  if (!options.channel.empty()) control += "Channel=" + options.channel + "\r\n";
  system.WriteWhole(folder + "/" + kStagingFolderName + "/" + kUpdateFileName, control);
  if (options.bucket) {
    system.WriteWhole(folder + "/" + kStagingFolderName + "/" + kReleaseStateFileName,
                      FormatReleaseState({}, options.bucket));
    system.Out("state    the trial machine's rollout bucket is " + std::to_string(*options.bucket) + "\n");
  }
  system.Out("folder   " + folder + " (the old release: " + std::to_string(oldFiles.size()) + " files)\n");
}

// How a run of Update.exe ended.
struct RunEnd {
  std::optional<int> exitCode;  // nothing: it was ended
  bool boxSeen = false;
  std::string took;  // "12.3 s"
};

std::string SecondsText(double seconds) {
  const auto tenths = static_cast<long long>(seconds * 10 + 0.5);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

// Runs Update.exe in folder until it ends, the timeout passes, or a message box it logged has stood a while.
RunEnd RunUpdater(PackSystem& system, const std::string& folder, int timeoutSeconds) {
  const std::string logPath = LogPath(folder);
  std::optional<std::chrono::steady_clock::time_point> boxSeen;
  const auto began = std::chrono::steady_clock::now();
  RunEnd end;
  end.exitCode = system.RunWindowsProgram(folder + "/Update.exe", timeoutSeconds * 1000, [&] {
    const auto now = std::chrono::steady_clock::now();
    try {
      if (!boxSeen && !WithPrefix(LogMessages(system, logPath), "box: ").empty()) boxSeen = now;
    } catch (const std::exception&) {
      // the log is being written: read it next time
    }
    return boxSeen && now - *boxSeen >= kBoxGrace;
  });
  end.boxSeen = boxSeen.has_value();
  end.took = SecondsText(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
  return end;
}

void ReportRun(PackSystem& system, const RunEnd& end, int timeoutSeconds, Problems& problems) {
  if (!end.exitCode) {
    problems(end.boxSeen ? "Update.exe stopped at a message box; ended after " + end.took
                         : "Update.exe did not end within " + std::to_string(timeoutSeconds) + " s; ended");
  } else if (*end.exitCode != 0) {
    problems("Update.exe ended with " + std::to_string(*end.exitCode) + " after " + end.took);
  } else {
    system.Out("run      Update.exe ended with 0 after " + end.took + "\n");
  }
}

// What was fetched, as the support log tells it (in UTF-8): each download that ended well.
void ReportFetched(PackSystem& system, const UpdateList& release, const std::vector<std::string>& messages) {
  std::map<std::string, std::pair<std::string, std::uint64_t>> listedByUrl;
  for (const auto& [name, listed] : release.listedFiles) {
    listedByUrl[Show(system, release.baseUrl + name)] = {Show(system, name), listed.size};
  }
  std::uint64_t fetchedBytes = 0;
  std::size_t fetchedCount = 0;
  constexpr std::string_view kDone = ": done";
  for (const std::string& download : WithPrefix(messages, "download ")) {
    if (!download.ends_with(kDone)) continue;
    const auto found = listedByUrl.find(download.substr(0, download.size() - kDone.size()));
    if (found == listedByUrl.end()) continue;  // the list itself, or its signature
    ++fetchedCount;
    fetchedBytes += found->second.second;
    system.Out("fetched  " + found->second.first + " (" + std::to_string(found->second.second) + " bytes)\n");
  }
  system.Out("fetched  " + std::to_string(fetchedCount) + " files, " + std::to_string(fetchedBytes) +
             " bytes\n");
}

// One file of the list as the run left it in folder, against its size and hash.
void CheckInstalledFile(PackPorts& ports, const UpdateList& release, const std::string& name,
                        const std::string& folder, FileProgress& progress, Problems& problems) {
  PackSystem& system = ports.system;
  const std::string shown = Show(system, name);
  if (!IsContainedEntry(name)) {
    problems("the list names a path outside the program folder: " + shown);
    return;
  }
  const auto listed = release.listedFiles.find(name);
  if (listed == release.listedFiles.end()) {
    problems("no size and SHA-256 listed for " + shown);
    return;
  }
  const std::string path = DiskPath(system, folder, name);
  if (!system.IsFile(path)) {
    problems("missing after the run: " + shown);
    return;
  }
  progress.Begin(shown);
  const ListedFile found = HashFile(ports, path, progress);
  progress.End();
  const std::string foundText = std::to_string(found.size) + " bytes, SHA-256 " + HexOf(found.sha256);
  if (found.size != listed->second.size || found.sha256 != listed->second.sha256) {
    problems("not as listed: " + shown + " (" + foundText + "; listed " +
             std::to_string(listed->second.size) + " bytes, " + HexOf(listed->second.sha256) + ")");
  } else {
    system.Out("ok       " + shown + " (" + foundText + ")\n");
  }
}

}  // namespace

int Try(PackPorts& ports, const std::vector<std::string>& args) {
  const TryOptions options = ParseTryOptions(args);
  PackSystem& system = ports.system;
  if (!system.IsFolder(options.oldRelease)) throw UsageError("OLD_RELEASE_DIR must be a folder");
  if (!system.IsFile(options.updater)) throw UsageError("--updater " + options.updater + " is not a file");

  TryFolder temp(system);
  const std::string folder = temp.App();
  LayOut(system, options, folder);
  const RunEnd end = RunUpdater(system, folder, options.timeoutSeconds);
  Problems problems(system);
  ReportRun(system, end, options.timeoutSeconds, problems);
  const std::vector<std::string> messages = LogMessages(system, LogPath(folder));
  for (const std::string& box : WithPrefix(messages, "box: ")) problems("message box: " + box);
  if (options.applyOnExit && WithPrefix(messages, kAppliedOnExit).empty())
    problems("the run did not install on the host program's exit (ApplyOnExit=1)");

  if (!WithPrefix(messages, kUpToDate).empty()) {
    system.Out(
        "result   already up to date: the trial machine is outside the rollout, or has the release; "
        "nothing was fetched or installed\n");
    if (problems.None()) return 0;
    temp.Keep();
    system.Out(problems.Count() + "; kept " + folder + "\n");
    return 1;
  }
  const std::string listPath = folder + "/" + kUpdateFileName;
  if (!system.IsFile(listPath)) {
    problems("no update list was fetched");
    temp.Keep();
    system.Out(problems.Count() + "; kept " + folder + "\n");
    return 1;
  }
  const UpdateList release = ParseUpdateList(ReadWhole(system, listPath));
  system.Out("list     NewVer=" + Show(system, release.newVersion) + ", " +
             std::to_string(release.updateFiles.size()) + " files\n");
  ReportFetched(system, release, messages);
  FileProgress progress(system, ports.quiet);
  for (const std::string& name : release.updateFiles)
    CheckInstalledFile(ports, release, name, folder, progress, problems);

  if (problems.None()) {
    system.Out("the folder is the new release (" + end.took + ")\n");
    return 0;
  }
  temp.Keep();
  system.Out(problems.Count() + "; kept " + folder + " for a look\n");
  return 1;
}

}  // namespace updater::pack
