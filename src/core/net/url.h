// An http or https URL taken apart into what a request needs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// A URL or request target up to its query or fragment, as the support log writes it: the log is readable by
// every user of the machine, and a query may carry a key or a signature.
std::string WithoutQuery(std::string_view url);
// text (a failure's message about url, for the log) with url's query and fragment taken out wherever it names
// url, or the request target made of it.
std::string WithoutQueryOf(std::string_view url, std::string text);

// Throws HttpError naming the URL when it cannot be served: a scheme other than http and https, no host, a
// bad port.
Url ParseUrl(const std::string& url);

}  // namespace updater
