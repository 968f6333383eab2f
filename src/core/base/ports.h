// Every port: the small interfaces through which the portable core reaches the window, the operating system,
// the network, the platform's cryptography and the log. The Win32 program and the native tools implement
// them; tests implement them with fakes. Nothing else in the core is implemented by a platform.
//
// Texts are 8-bit byte strings in code page 936 (GBK). Converting them is the implementation's job.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/catalogue.h"
#include "base/errors.h"

namespace updater {

// The two progress bars of the window: the current file and the whole update.
enum class Bar { CurrentFile, Whole };

// The icon of a message box: a failure or a plain piece of news.
enum class BoxIcon { Error, Information };

// The main window as the logic drives it. Every call may come from the UI thread or from the update run's
// worker; the implementation carries it out on the UI thread and returns once it has taken effect (for a
// message box: once the user has closed it). The one exception is progress of Bar::CurrentFile from the
// worker, which may be coalesced, but is always applied before any later effect of the same thread.
class Window {
 public:
  virtual ~Window() = default;

  virtual std::string Caption() = 0;
  virtual void SetCaption(const std::string& text) = 0;
  virtual std::string ApplicationTitle() = 0;
  virtual void SetApplicationTitle(const std::string& text) = 0;
  // The line with the installed and the new version.
  virtual void ShowVersionLine(const std::string& text) = 0;
  // The line under the bars that says what the run is doing.
  virtual void ShowStatus(const std::string& text) = 0;

  virtual void SetBarMin(Bar bar, std::int32_t value) = 0;
  virtual void SetBarMax(Bar bar, std::int32_t value) = 0;
  virtual void SetBarStep(Bar bar, std::int32_t value) = 0;
  virtual void SetBarPosition(Bar bar, std::int32_t value) = 0;
  virtual void StepBar(Bar bar) = 0;  // advances the position by the bar's step
  virtual std::int32_t BarMax(Bar bar) = 0;

  virtual bool StartButtonEnabled() = 0;
  virtual void SetStartButtonEnabled(bool enabled) = 0;
  virtual void ClickStartButton() = 0;  // starts the update run as a user's click would
  virtual void SetCancelCaption(const std::string& text) = 0;
  virtual void SetCancelButtonEnabled(bool enabled) = 0;
  // Ends the program a moment later, once the run's last effects are on the screen.
  virtual void EndProgramShortly() = 0;

  virtual void Refresh() = 0;     // repaint (at once when the UI thread is idle)
  virtual void Close() = 0;       // close the main window; the program ends
  virtual void RequestEnd() = 0;  // ask the application to leave its message loop (PostQuitMessage)
  // On the UI thread, handles the pending window messages; elsewhere does nothing.
  virtual void ProcessMessages() = 0;

  // Modal message box with one OK button; returns the button pressed.
  virtual int ShowBox(const std::string& text, const std::string& caption, BoxIcon icon) = 0;
  // The plain message dialog: caption is the application title, one OK button, no icon.
  virtual void ShowMessage(const std::string& text) = 0;
};

// A progress bar that follows one body: what a download needs of the window.
class ProgressBar {
 public:
  virtual ~ProgressBar() = default;
  virtual void SetMax(std::int32_t value) = 0;
  virtual void SetPosition(std::int32_t value) = 0;
  // On the UI thread, handles the pending window messages; elsewhere does nothing.
  virtual void ProcessMessages() {}
};

// Where a body goes.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Write(const char* data, std::size_t size) = 0;  // throws on failure (disk full ...)
  // The body announces its whole size before the first Write: a sink may size its file once, so that the
  // writes need not grow it piece by piece. Only a hint; nothing is reported when it cannot be taken.
  virtual void Reserve(std::int64_t size) { static_cast<void>(size); }
};

// A file being replaced: its new content is written beside it and takes its place only on Commit().
// Destroying it without Commit() leaves the target as it was (and absent when it did not exist).
class FileReplacement : public ByteSink {
 public:
  virtual void Commit() = 0;  // throws when the new content cannot take the target's place
};

// A replacement whose new content is a named file that outlives it, so that a later run can go on with it:
// opened as it is (created when missing) and written at its end. Destroying it without Commit() leaves that
// file as it is and the target as it was.
class ResumableReplacement : public FileReplacement {
 public:
  virtual std::uint64_t Size() = 0;  // what the file holds now
  virtual void StartOver() = 0;      // empties the file; throws on failure
};

// A file read from its start to its end, piece by piece.
class FileReader {
 public:
  virtual ~FileReader() = default;
  // Reads at most size bytes into data; 0 at the end. Throws SystemError naming the path on failure.
  virtual std::size_t Read(char* data, std::size_t size) = 0;
};

// A file read at any offset: the source a patch starts from, and a downloaded patch or compressed copy.
class RandomAccessReader {
 public:
  virtual ~RandomAccessReader() = default;
  virtual std::uint64_t Size() = 0;
  // Reads exactly size bytes from offset, which lie within Size(); throws when it cannot.
  virtual void ReadAt(std::uint64_t offset, char* data, std::size_t size) = 0;
};

// A file kept open for adding lines at its end: one open for many lines (the support log).
class AppendingFile {
 public:
  virtual ~AppendingFile() = default;
  // Adds the bytes at the file's end, also when another process appended meanwhile; false on failure.
  virtual bool Append(std::string_view bytes) = 0;
  // What the file held when opened plus what was added through this object.
  virtual std::uint64_t Size() = 0;
};

// The window a page opened by the shell belongs to: the main window, or none.
enum class PageOwner { MainWindow, None };

// What the core needs of files, processes and the shell.
class System {
 public:
  virtual ~System() = default;

  virtual std::string ModuleFileName() = 0;  // full path of the running program's own file
  // Creates the named mutex and keeps it until the process ends. False when another process holds it.
  virtual bool AcquireSingleInstance(const std::string& name) = 0;

  virtual bool DirectoryExists(const std::string& path) = 0;
  virtual void CreateDirectory(const std::string& path) = 0;  // one level; throws SystemError
  virtual bool FileExists(const std::string& path) = 0;       // true only for a file, never a folder
  // True when folder + entry (a contained entry) passes through or ends at a reparse point (a junction, a
  // symbolic link, a mount point) below folder, or when that cannot be told; parts that do not exist end the
  // walk.
  virtual bool CrossesReparsePoint(const std::string& folder, const std::string& entry) = 0;
  // The names of the files (not folders) directly in the folder (ending with '\'), long and short, as the
  // system spells them; nothing when it cannot be listed. One listing answers for many names: on some
  // systems asking for a name that is not there costs a scan of its folder.
  virtual std::optional<std::vector<std::string>> FileNamesIn(const std::string& folder) = 0;
  virtual bool DeleteFile(const std::string& path) = 0;
  // The whole file, or nothing when it cannot be read.
  virtual std::optional<std::string> ReadFile(const std::string& path) = 0;
  // The file's size; nothing when it does not exist or cannot be asked.
  virtual std::optional<std::uint64_t> FileSize(const std::string& path) = 0;
  // Opens a file for reading piece by piece, while others may read or write it too; nothing when it does not
  // exist or cannot be opened.
  virtual std::unique_ptr<FileReader> OpenForReading(const std::string& path) = 0;
  // Opens a file for reading at any offset (a patch and the file it starts from); its size is taken at
  // opening. Nothing when it does not exist or cannot be opened; a failed read throws SystemError.
  virtual std::unique_ptr<RandomAccessReader> OpenForRandomAccess(const std::string& path) = 0;
  // Opens the file for appending, creating it when missing, while others may read, write or rename it;
  // nothing on failure.
  virtual std::unique_ptr<AppendingFile> OpenForAppending(const std::string& path) = 0;
  // Replaces the whole file with these bytes, on disk before it returns; false on failure.
  virtual bool WriteFile(const std::string& path, const std::string& contents) = 0;
  // Renames a file within its volume, replacing the target, on disk before it returns; throws SystemError
  // naming both paths and the system's reason.
  virtual void MoveFile(const std::string& from, const std::string& to) = 0;

  // Copies a file, replacing the target; throws SystemError naming both paths and the system's reason.
  virtual void CopyFile(const std::string& from, const std::string& to) = 0;

  // Opens the target exclusively (creating it when missing) so that nobody else writes it meanwhile, and
  // prepares its replacement. Throws SystemError naming the path and the system's reason.
  virtual std::unique_ptr<FileReplacement> BeginReplace(const std::string& path) = 0;
  // The same with the new content in partialPath, beside the target, kept from one run to the next.
  virtual std::unique_ptr<ResumableReplacement> BeginResumableReplace(const std::string& path,
                                                                      const std::string& partialPath) = 0;

  // The shell's "open" of a web page (the home page), its window shown. Failures are ignored.
  virtual void OpenPage(const std::string& url, PageOwner owner) = 0;

  // The current time in seconds since 1970-01-01 00:00 UTC, from the system's clock.
  virtual std::int64_t UtcSeconds() = 0;
};

// The whole file when it is there, readable and within cap bytes; nothing otherwise. Files that others may
// have written are read through this, so a planted giant costs no memory.
inline std::optional<std::string> ReadFileWithin(System& system, const std::string& path, std::uint64_t cap) {
  const auto size = system.FileSize(path);
  if (!size || *size > cap) return std::nullopt;
  auto bytes = system.ReadFile(path);
  if (!bytes || bytes->size() > cap) return std::nullopt;
  return bytes;
}

// Deletes the file when it is there; false only when it stays.
inline bool DeleteIfPresent(System& system, const std::string& path) {
  return !system.FileExists(path) || system.DeleteFile(path);
}

// A running process as the system's process list shows it.
struct ProcessEntry {
  std::uint32_t id = 0;
  // GBK bytes: a bare file name or a path, cut at the size of the 8-bit process list's name field.
  std::string exeFile;
};

// What came of asking the system to end a process.
enum class ProcessEnd {
  Gone,          // it was no longer there when asked (it had ended by itself)
  Terminated,    // it was ended, and gone within the wait
  StillRunning,  // it could not be ended, or was still there when the wait ran out
};

// How the install step with administrator rights ended.
enum class ElevatedStepEnd {
  Installed,   // it ended having installed the release
  Failed,      // it ended without installing: its reason is in the administrators' folder
  Declined,    // the user declined the system's prompt: nothing was started
  NotStarted,  // it could not be started, or did not end within its time
};

// What the update run needs of the system beyond files: the host program and the worker thread.
class RunSystem {
 public:
  virtual ~RunSystem() = default;

  // Asks the first top-level window titled exactly so (case-insensitive) to close, as its close box does, and
  // waits for the request to be handled, at most timeoutMs. False when there is no such window.
  virtual bool CloseWindowTitled(const std::string& title, int timeoutMs) = 0;
  // The running processes in the system's order; empty when no snapshot can be taken.
  virtual std::vector<ProcessEntry> ProcessSnapshot() = 0;
  // Asks the system to end the process with exit code 0 and waits at most timeoutMs for it to be gone, so
  // that its files are free. Never throws: a process that cannot be ended is StillRunning.
  virtual ProcessEnd TerminateProcess(std::uint32_t processId, int timeoutMs) = 0;
  // Waits, without a time limit, until the process has ended by itself; at once when it is gone already.
  virtual void WaitForProcessEnd(std::uint32_t processId) = 0;
  // The shell's "open" of a program with this process's rights, no owner window, its window shown in its
  // normal size and place. Failures are ignored.
  virtual void StartProgram(const std::string& path) = 0;

  // Starts the update run's worker thread, which nobody waits for. Throws when it cannot be created.
  virtual void StartWorker(std::function<void()> body) = 0;

  // Starts this program's install step with administrator rights and these arguments (the system asks the
  // user first), and waits for its end.
  virtual ElevatedStepEnd RunElevatedInstallStep(const std::string& arguments) = 0;
};

// The rights the updater runs with on Windows.
class Rights {
 public:
  virtual ~Rights() = default;
  // True when this process runs with an administrator's full rights.
  virtual bool Elevated() = 0;
  // True when this process can create a file in the folder (and so replace the files in it).
  virtual bool CanWriteFolder(const std::string& folder) = 0;
};

// One connection. Every operation throws NetworkError on failure.
class Socket {
 public:
  virtual ~Socket() = default;
  // Reads what is there, at most size bytes, waiting when nothing is; 0 means the peer closed.
  virtual std::size_t Receive(char* data, std::size_t size) = 0;
  virtual void SendAll(const char* data, std::size_t size) = 0;
  // True when Receive would not block (data, or the peer closed) within timeoutMs; 0 polls.
  virtual bool WaitReadable(int timeoutMs) = 0;
};

class Network {
 public:
  virtual ~Network() = default;
  // Resolves and connects, waiting at most timeoutMs for the peer to answer (0: no limit); throws
  // NetworkError naming the host and the system's reason.
  virtual std::unique_ptr<Socket> Connect(const std::string& host, std::uint16_t port, int timeoutMs) = 0;
  // Connects as Connect does, then makes the connection secure (TLS 1.2 or newer, the server's certificate
  // checked against the system's trusted roots and the host name). Throws NetworkError naming the host and
  // saying in plain words what was wrong. A network without a secure transport refuses every such call.
  virtual std::unique_ptr<Socket> ConnectSecure(const std::string& host, std::uint16_t port, int timeoutMs) {
    (void)port;
    (void)timeoutMs;
    throw NetworkError(Reason(TextId::SecureConnect, {host, "no secure transport is available"}));
  }
  // Makes a connection already open to the server's port (a proxy's tunnel) secure as ConnectSecure does:
  // the certificate is checked against host, the origin's name; port names the server in messages. Each
  // read of the handshake waits at most timeoutMs (0: no limit), and the whole handshake at most the
  // network's handshake limit (bounds.h).
  virtual std::unique_ptr<Socket> SecureOver(std::unique_ptr<Socket> tunnel, const std::string& host,
                                             std::uint16_t port, int timeoutMs) {
    (void)tunnel;
    (void)port;
    (void)timeoutMs;
    throw NetworkError(Reason(TextId::SecureConnect, {host, "no secure transport is available"}));
  }
};

// The user's interface language as the system knows it.
class UserLanguage {
 public:
  virtual ~UserLanguage() = default;
  // A Windows language identifier (LANGID: the primary language in the low 10 bits, the region above).
  virtual std::uint16_t UiLanguageId() = 0;
};

// Random numbers that need not be secret: the bucket a machine draws once for staged rollouts.
class Random {
 public:
  virtual ~Random() = default;
  // A number from 0 to bound - 1 (bound > 0), every one as likely.
  virtual std::uint32_t Below(std::uint32_t bound) = 0;
};

// Where the process's log lines go (base/support_log.h): the support log's file, or a tool's standard error.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void Write(std::string_view message) noexcept = 0;
};

// The cryptography of the platform's own well-kept library (CNG, OpenSSL's libcrypto): SHA-256 computed piece
// by piece, and the check of an ECDSA P-256 signature with SHA-256.
using Sha256Digest = std::array<std::uint8_t, 32>;

// A P-256 public key as its two coordinates, X then Y, 32 bytes each, big-endian.
using P256PublicKey = std::array<std::uint8_t, 64>;

// A P-256 signature as r then s, 32 bytes each, big-endian.
using P256Signature = std::array<std::uint8_t, 64>;

class Sha256 {
 public:
  virtual ~Sha256() = default;
  virtual void Update(const char* data, std::size_t size) = 0;
  // The digest of everything given so far; the object is used up afterwards.
  virtual Sha256Digest Finish() = 0;
};

class Crypto {
 public:
  virtual ~Crypto() = default;
  // Throws Failure when the library cannot provide a hash.
  virtual std::unique_ptr<Sha256> NewSha256() = 0;
  // True only when signature is a valid signature of the SHA-256 of message under key. A key that is not a
  // point of the curve verifies nothing.
  virtual bool VerifyP256(const P256PublicKey& key, std::string_view message,
                          const P256Signature& signature) = 0;
};

struct Url;
struct ProxyRoute;

// The routes to try for a URL, in order: a later one is tried only when an earlier proxy cannot be
// reached (a configuration script's fallbacks). An empty list means direct.
class ProxyChooser {
 public:
  virtual ~ProxyChooser() = default;
  virtual std::vector<ProxyRoute> RoutesFor(const Url& url) = 0;
};

// One connection-based logon (Negotiate or NTLM) with the logged-on user's own credentials.
class ProxyLogonExchange {
 public:
  virtual ~ProxyLogonExchange() = default;
  // The token to send, in base64, in answer to the proxy's challenge (base64; empty for the first leg);
  // nullopt when the exchange cannot go on.
  virtual std::optional<std::string> Next(const std::string& challenge) = 0;
};

class ProxyLogon {
 public:
  virtual ~ProxyLogon() = default;
  // An exchange for the scheme as the proxy names it ("Negotiate", "NTLM") with the proxy's host; nullptr
  // when the scheme is not supported here.
  virtual std::unique_ptr<ProxyLogonExchange> Begin(const std::string& scheme,
                                                    const std::string& proxyHost) = 0;
};

}  // namespace updater
