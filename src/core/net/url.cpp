/*
 * Splits an http or https URL into scheme, host, port, path, document and query, and builds
 * request text from those parts. ParseUrl cuts from the outside in (fragment, scheme, authority,
 * user part, port, path), and each cut relies on the ones before it. The path, document and query
 * keep the URL's own bytes until RequestTarget escapes them, while a host with such bytes is
 * refused. WithoutQuery and WithoutQueryOf work on the text alone, so they also serve a URL that
 * ParseUrl refuses.
 */
#include "net/url.h"

#include <cstddef>

#include "base/ascii.h"
#include "base/catalogue.h"
#include "base/errors.h"

namespace updater {

namespace {

bool IsSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

// Bytes from 0x80 up and '%' itself pass unchanged, so an escape already in the URL is not escaped
// twice.
bool NeedsEscape(unsigned char c) {
  return c <= 0x20 || c == 0x7F;
}

[[noreturn]] void Refuse(const std::string& url, const std::string& reason) {
  throw HttpError(Reason(TextId::CannotServeUrl, {url, reason}));
}

std::uint16_t DefaultPort(const std::string& scheme) {
  return scheme == "https" ? 443 : 80;
}

std::uint16_t ParsePort(const std::string& url, const std::string& text, std::uint16_t defaultPort) {
  if (text.empty()) return defaultPort;
  unsigned long value = 0;
  for (char c : text) {
    // The bound is tested before the multiplication, so value never exceeds 655359 however many
    // digits follow; 65536 itself passes the loop and falls to the check after it.
    if (c < '0' || c > '9' || value > 65535) Refuse(url, LoggedText(TextId::UrlInvalidPort));
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  if (value == 0 || value > 65535) Refuse(url, LoggedText(TextId::UrlInvalidPort));
  return static_cast<std::uint16_t>(value);
}

std::string BracketedHost(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

void AppendEscaped(std::string& target, std::string_view part) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : part) {
    const auto byte = static_cast<unsigned char>(c);
    if (NeedsEscape(byte)) {
      target += '%';
      target += kHex[byte >> 4];
      target += kHex[byte & 0x0F];
    } else {
      target += c;
    }
  }
}

void EraseAll(std::string& text, const std::string& part) {
  // An empty part would be found at every position and erase nothing, so the loop would never end.
  if (part.empty()) return;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) {
    text.erase(at, part.size());
  }
}

}  // namespace

std::string Url::RequestTarget() const {
  std::string target;
  target.reserve(path.size() + document.size() + query.size());
  for (const std::string* part : {&path, &document, &query}) AppendEscaped(target, *part);
  return target;
}

std::string Url::HostHeader() const {
  if (port == DefaultPort(scheme)) return BracketedHost(host);
  return BracketedHost(host) + ":" + std::to_string(port);
}

std::string Url::Authority() const {
  return HostAndPort(host, port);
}

std::string HostAndPort(const std::string& host, std::uint16_t port) {
  return BracketedHost(host) + ":" + std::to_string(port);
}

std::string WithoutQuery(std::string_view url) {
  return std::string(url.substr(0, url.find_first_of("?#")));
}

std::string WithoutQueryOf(std::string_view url, std::string text) {
  const std::string tail(url.substr(WithoutQuery(url).size()));
  std::string sentQuery;
  // The form RequestTarget would send: for a tail of "?k=a b#f" this is "?k=a%20b", without the
  // fragment.
  AppendEscaped(sentQuery, std::string_view(tail).substr(0, tail.find('#')));
  // The longer form first: the URL's own tail holds the query as it stands.
  EraseAll(text, tail);
  EraseAll(text, sentQuery);
  return text;
}

Url ParseUrl(const std::string& url) {
  Url result;
  // A fragment never travels to the server.
  std::string rest = url.substr(0, url.find('#'));

  result.scheme = "http";
  if (const std::size_t colon = rest.find("://"); colon != std::string::npos && colon > 0) {
    bool isScheme = true;
    for (std::size_t i = 0; i < colon; ++i) isScheme = isScheme && IsSchemeChar(rest[i]);
    if (isScheme) {
      result.scheme.clear();
      for (std::size_t i = 0; i < colon; ++i) result.scheme += AsciiLower(rest[i]);
      rest.erase(0, colon + 3);
    }
  }
  if (result.scheme != "http" && result.scheme != "https") Refuse(url, LoggedText(TextId::UrlScheme));

  const std::size_t authorityEnd = rest.find_first_of("/?");
  std::string authority = rest.substr(0, authorityEnd);
  const std::string pathAndQuery =
      authorityEnd == std::string::npos ? std::string() : rest.substr(authorityEnd);

  // The last '@' ends the user part, which must go before the search for ':', or a password's
  // colon would be taken for the port's.
  if (const std::size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);

  std::string portText;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string::npos) Refuse(url, LoggedText(TextId::UrlInvalidHost));
    // For "[::1]:8080" close is 4, which gives the host "::1" and the port text "8080".
    result.host = authority.substr(1, close - 1);
    const std::string after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') Refuse(url, LoggedText(TextId::UrlInvalidHost));
      portText = after.substr(1);
    }
  } else {
    // Without brackets the first ':' ends the host, so "fe80::1" leaves ":1" as port text and
    // ParsePort refuses it.
    const std::size_t colon = authority.find(':');
    result.host = authority.substr(0, colon);
    if (colon != std::string::npos) portText = authority.substr(colon + 1);
  }
  if (result.host.empty()) Refuse(url, LoggedText(TextId::UrlNoHost));
  for (char c : result.host) {
    // The host goes into a header line as it stands.
    if (NeedsEscape(static_cast<unsigned char>(c))) Refuse(url, LoggedText(TextId::UrlInvalidHost));
  }
  result.port = ParsePort(url, portText, DefaultPort(result.scheme));

  const std::size_t question = pathAndQuery.find('?');
  const std::string fullPath = pathAndQuery.substr(0, question);
  if (question != std::string::npos) result.query = pathAndQuery.substr(question);
  if (fullPath.empty()) {
    result.path = "/";
  } else {
    // A fullPath that is not empty starts with '/', so a slash is found: "/a/b.zip" becomes "/a/"
    // and "b.zip".
    const std::size_t lastSlash = fullPath.rfind('/');
    result.path = fullPath.substr(0, lastSlash + 1);
    result.document = fullPath.substr(lastSlash + 1);
  }
  return result;
}

}  // namespace updater
