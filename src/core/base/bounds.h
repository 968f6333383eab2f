// The bounds on what a server may make the updater wait for, read, store or hold in memory. A server that
// passes one fails the download with a message naming the bound; the test copies of the program shorten the
// times only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace updater {

// A connection that delivers no byte for this long, connecting included, fails the download.
inline constexpr int kNoDataLimitMs = 60000;

// The rate floor: a response of which fewer than kRateFloorBytes arrive in any kRateWindowMs stretch is
// ended. Only a body's last part, shorter than the floor, may take less; it must still arrive within a
// stretch.
inline constexpr std::uint64_t kRateFloorBytes = 16 * 1024;
inline constexpr int kRateWindowMs = 120000;

// The update list and its signature file are small; anything larger is not the publisher's.
inline constexpr std::uint64_t kListCapBytes = 1024 * 1024;
inline constexpr std::uint64_t kSignatureCapBytes = 4 * 1024;

// A secure connection's handshake, from its first byte to its last, and a response's head, from the first
// byte of its status line to the empty line after its headers, take at most this long, however the bytes
// trickle in within the no-data limit.
inline constexpr int kHandshakeLimitMs = 60000;
inline constexpr int kHeadLimitMs = 60000;

// A response's head, and the trailer lines after a chunked body, hold at most this many lines and bytes
// (without the line ends).
inline constexpr std::size_t kHeadCapLines = 1000;
inline constexpr std::size_t kHeadCapBytes = 1024 * 1024;

// Interim (1xx) heads that may come before a response's final head.
inline constexpr int kMaxInterimHeads = 8;

// An error's body is read and dropped up to this many bytes, so that the connection can serve again; a longer
// one ends the connection.
inline constexpr std::uint64_t kErrorBodyCapBytes = 64 * 1024;

// A proxy's logon by Negotiate or NTLM: at most this many tokens are sent on one connection before the
// proxy's 407 is taken as its last word.
inline constexpr int kMaxProxyLogonLegs = 3;

// A body cut short (closed, reset, or silent past the no-data limit) is asked for again from where it broke
// off: at most this many attempts in a row, waiting kRetryWaitsMs before each further one (never longer than
// the no-data limit). An attempt that brought the body kResumeProgressBytes further starts a new row, so a
// line that breaks now and then still finishes a large file, while one that brings nothing ends soon, and
// a server that sends a little each time ends after size / kResumeProgressBytes rows at most.
inline constexpr int kMaxDownloadAttempts = 4;
inline constexpr int kRetryWaitsMs[kMaxDownloadAttempts - 1] = {1000, 2000, 4000};
inline constexpr std::uint64_t kResumeProgressBytes = 1024 * 1024;
// A 503 whose Retry-After asks for at most this long is waited for and tried once more.
inline constexpr int kRetryAfterCapMs = 30000;
// The file that keeps a partial download's URL and validator beside it; a larger one is not ours.
inline constexpr std::uint64_t kValidatorFileCapBytes = 4096;

// The piece in which an installed file is read to compare it with the list.
inline constexpr std::size_t kHashBufferBytes = 1024 * 1024;

// The routes kept from a proxy configuration script's answer; later ones could only serve after as many
// proxies failed.
inline constexpr std::size_t kProxyRoutesCap = 8;

// The wait for the proxy configuration script: finding it, fetching it and running it, each step.
inline constexpr int kProxyScriptStepMs = 10000;

// The legs of a Negotiate or NTLM logon with a proxy; the schemes need two or three.
inline constexpr int kProxyLogonLegsCap = 4;

// A logon token from a proxy is a few kilobytes at most.
inline constexpr std::size_t kProxyLogonTokenCapBytes = 64 * 1024;

// What a body may hold: any size, at most a cap (the update list, its signature), or exactly the size the
// update list gives (a listed file). A head that announces another size is refused before the body, and a
// body that passes the size is cut at the first byte beyond it.
struct BodyLimit {
  std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max();
  bool exact = false;

  static BodyLimit Any() { return {}; }
  static BodyLimit AtMost(std::uint64_t bytes) { return {bytes, false}; }
  static BodyLimit Exactly(std::uint64_t bytes) { return {bytes, true}; }
};

}  // namespace updater
