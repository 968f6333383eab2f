// An http or https URL taken apart into what a request needs.
#pragma once

#include <cstdint>
#include <string>

namespace updater {

struct Url {
  std::string scheme;       // lower case; "http" when the URL names none
  std::string host;         // without brackets for an IPv6 literal
  std::uint16_t port = 80;  // the scheme's default (80, 443) when the URL names none
  std::string path;         // from the first '/' up to and including the last '/'; "/" when empty
  std::string document;     // the last path segment
  std::string query;        // with its leading '?', or empty

  // path, document and query as they stand, but with the bytes 0x00 to 0x20 and 0x7F percent-encoded so that
  // no part of the URL can end the request line or add header lines.
  std::string RequestTarget() const;
  // The Host header's value: the host, plus ":port" when the port is not the scheme's default.
  std::string HostHeader() const;
  bool Secure() const { return scheme == "https"; }
  // "host:port", for messages.
  std::string Authority() const;
};

// "host:port" for messages, with an IPv6 literal in brackets.
std::string HostAndPort(const std::string& host, std::uint16_t port);

// Throws HttpError naming the URL when it cannot be served: a scheme other than http and https, no host, a
// bad port.
Url ParseUrl(const std::string& url);

}  // namespace updater
