/*
 * Turns the cookie headers of answers into stored cookies, and the stored cookies into the Cookie
 * header of later requests. Both store methods hand single cookies to StoreOne, which splits off
 * the name and value, lets ReadAttributes adjust path and secure, and then adds, updates or
 * removes an entry. An entry is known by host, name and path together. HeaderFor only reads the
 * store, picking entries by host, path and scheme. Expiry is judged once, on arrival: no end time
 * is kept, so a cookie accepted then stays until it is replaced, removed or pushed out.
 */
#include "net/cookies.h"

#include <algorithm>
#include <chrono>
#include <cstddef>

#include "base/ascii.h"

namespace updater {

namespace {

// Quotes come off only as a pair; the size test keeps a lone quote from counting as both ends.
std::string Unquote(std::string_view text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  return std::string(text);
}

// The directory of the request's path, as a cookie without a Path attribute gets it.
std::string DefaultPath(const std::string& requestPath) {
  if (requestPath.empty() || requestPath.front() != '/') return "/";
  const std::size_t lastSlash = requestPath.rfind('/');
  // /app/list.html gives /app, but /list.html would be cut to an empty path, which PathMatches
  // cannot take because it calls back() on it.
  if (lastSlash == 0) return "/";
  return requestPath.substr(0, lastSlash);
}

// A prefix counts only up to a slash: /app matches /app and /app/x but not /apple.
bool PathMatches(const std::string& cookiePath, const std::string& requestPath) {
  if (requestPath.compare(0, cookiePath.size(), cookiePath) != 0) return false;
  return requestPath.size() == cookiePath.size() || cookiePath.back() == '/' ||
         requestPath[cookiePath.size()] == '/';
}

// value may be overwritten even when the result is false, so it counts only after true. The
// callers' limit of four digits keeps it from overflowing.
bool ParseDigits(const std::string& text, std::size_t minDigits, std::size_t maxDigits, int& value) {
  if (text.size() < minDigits || text.size() > maxDigits) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// Days since 1970-01-01. The year is counted from March, which puts the leap day last, and 400
// years always have 146097 days. For 1970-01-01 the year becomes 1969, era 4, year of era 369, day
// of year 306 and day of era 135080; 4 * 146097 + 135080 is 719468, so the result is 0.
std::int64_t DaysFromCivil(int year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const int era = (year >= 0 ? year : year - 399) / 400;
  const int yearOfEra = year - era * 400;
  const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return static_cast<std::int64_t>(era) * 146097 + dayOfEra - 719468;
}

// The attributes after the cookie's pair, each up to the next ';' from the one at end on: a Path replaces
// path, Secure sets secure; true when Max-Age or Expires says the cookie is gone already.
bool ReadAttributes(const std::string& text, std::size_t end, std::string& path, bool& secure) {
  bool expired = false;
  while (end != std::string::npos) {
    // After a trailing ';' start equals the text's size, which substr still accepts, giving an
    // empty attribute.
    const std::size_t start = end + 1;
    end = text.find(';', start);
    const std::string_view attribute =
        std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::size_t attributeEquals = attribute.find('=');
    const std::string_view name = TrimSpaceAndTab(attribute.substr(0, attributeEquals));
    const std::string value = attributeEquals == std::string_view::npos
                                  ? std::string()
                                  : Unquote(TrimSpaceAndTab(attribute.substr(attributeEquals + 1)));
    if (EqualsIgnoringAsciiCase(name, "path")) {
      // A Path that is empty or does not begin with '/' leaves the default path in place.
      if (!value.empty() && value.front() == '/') path = value;
    } else if (EqualsIgnoringAsciiCase(name, "secure")) {
      secure = true;
    } else if (EqualsIgnoringAsciiCase(name, "max-age")) {
      // The number is judged as text, so its length cannot overflow anything: -5 and 000 mean
      // gone, 3600 does not, and abc is ignored.
      const std::string digits = !value.empty() && value.front() == '-' ? value.substr(1) : value;
      if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos) {
        expired = value.front() == '-' || digits.find_first_not_of('0') == std::string::npos;
      }
    } else if (EqualsIgnoringAsciiCase(name, "expires")) {
      const std::int64_t when = ParseHttpDate(value);
      const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
      // A text that is no date comes back as -1 and must not pass for a time in the past.
      if (when >= 0 && when <= now) expired = true;
    }
  }
  return expired;
}

}  // namespace

// Each token goes to the first unfilled field its shape fits, so one loop reads all three forms.
// In "Sunday, 06-Nov-94 08:49:37 GMT" the weekday and GMT fit nothing, 06 is the day, Nov the
// month and 94 the year, because the day is already taken.
std::int64_t ParseHttpDate(const std::string& text) {
  static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
  int day = -1, month = -1, year = -1, hour = -1, minute = -1, second = -1;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = std::min(text.find_first_of(" ,-\t", pos), text.size());
    const std::string token = text.substr(pos, end - pos);
    pos = end + 1;
    // Neighbouring separators, as in ", " or the padded day of the asctime form, leave empty
    // tokens.
    if (token.empty()) continue;
    if (hour < 0 && token.find(':') != std::string::npos) {
      const std::size_t c1 = token.find(':');
      const std::size_t c2 = token.find(':', c1 + 1);
      if (c2 == std::string::npos || !ParseDigits(token.substr(0, c1), 1, 2, hour) ||
          !ParseDigits(token.substr(c1 + 1, c2 - c1 - 1), 1, 2, minute) ||
          !ParseDigits(token.substr(c2 + 1), 1, 2, second)) {
        return -1;
      }
      continue;
    }
    int number = 0;
    if (day < 0 && ParseDigits(token, 1, 2, number)) {
      day = number;
      continue;
    }
    if (month < 0 && token.size() >= 3) {
      const std::string prefix{AsciiLower(token[0]), AsciiLower(token[1]), AsciiLower(token[2])};
      for (int i = 0; i < 12; ++i) {
        if (prefix == kMonths[i]) month = i + 1;
      }
      if (month > 0) continue;
    }
    if (year < 0 && ParseDigits(token, 2, 4, number)) {
      year = number;
      continue;
    }
  }
  // Two-digit years from 00 to 69 belong to the 2000s and 70 to 99 to the 1900s, so 94 becomes
  // 1994.
  if (year >= 0 && year < 70) year += 2000;
  if (year >= 70 && year < 100) year += 1900;
  // Fields never found are still -1 and fail here; minute and second need no such test, being set
  // together with the hour. Second 60 is let through for a leap second.
  if (day < 1 || day > 31 || month < 1 || year < 1601 || hour < 0 || hour > 23 || minute > 59 ||
      second > 60) {
    return -1;
  }
  return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

void CookieJar::StoreSetCookie(const std::string& host, const std::string& requestPath, bool https,
                               const std::string& value) {
  StoreOne(host, requestPath, https, value);
}

void CookieJar::StoreSetCookie2(const std::string& host, const std::string& requestPath, bool https,
                                const std::string& value) {
  // Cookies of this header are separated by commas outside quoted strings.
  std::size_t start = 0;
  bool quoted = false;
  // The loop runs one step past the last character so that the final cookie, which no comma
  // follows, is stored too.
  for (std::size_t i = 0; i <= value.size(); ++i) {
    if (i < value.size() && value[i] == '"') quoted = !quoted;
    if (i == value.size() || (value[i] == ',' && !quoted)) {
      StoreOne(host, requestPath, https, value.substr(start, i - start));
      start = i + 1;
    }
  }
}

void CookieJar::StoreOne(const std::string& host, const std::string& requestPath, bool https,
                         const std::string& text) {
  std::size_t end = text.find(';');
  const std::string_view pair = std::string_view(text).substr(0, end);
  const std::size_t equals = pair.find('=');
  if (equals == std::string::npos) return;
  Cookie cookie;
  cookie.host = host;
  cookie.name = TrimSpaceAndTab(pair.substr(0, equals));
  cookie.value = TrimSpaceAndTab(pair.substr(equals + 1));
  // The pair goes back into a header line as it stands.
  const auto unsafe = [](char c) { return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F; };
  if (cookie.name.empty() || std::any_of(text.begin(), text.end(), unsafe)) return;
  // Set before the attributes are read, since a Path attribute only replaces it.
  cookie.path = DefaultPath(requestPath);

  const bool expired = ReadAttributes(text, end, cookie.path, cookie.secure);
  // Standing before the removal below, this also keeps an expired Secure cookie that came over
  // plain http from erasing a stored one.
  if (cookie.secure && !https) return;

  const auto same = [&](const Cookie& other) {
    return EqualsIgnoringAsciiCase(other.host, cookie.host) && other.name == cookie.name &&
           other.path == cookie.path;
  };
  const auto existing = std::find_if(cookies_.begin(), cookies_.end(), same);
  if (expired) {
    if (existing != cookies_.end()) cookies_.erase(existing);
    return;
  }
  if (existing != cookies_.end()) {
    // Updated in place, the cookie keeps its arrival number and so its position in the header.
    existing->value = cookie.value;
    existing->secure = cookie.secure;
    return;
  }
  // A server that sets ever new names must not grow the store without end: the oldest cookie goes.
  constexpr std::size_t kMaxCookies = 1000;
  if (cookies_.size() >= kMaxCookies) {
    cookies_.erase(cookies_.begin());  // the store is in order of arrival
  }
  cookie.arrival = arrivals_++;
  cookies_.push_back(std::move(cookie));
}

std::string CookieJar::HeaderFor(const std::string& host, const std::string& requestPath, bool https) const {
  std::vector<const Cookie*> matching;
  for (const Cookie& cookie : cookies_) {
    if (EqualsIgnoringAsciiCase(cookie.host, host) && PathMatches(cookie.path, requestPath) &&
        (https || !cookie.secure))
      matching.push_back(&cookie);
  }
  std::stable_sort(matching.begin(), matching.end(), [](const Cookie* a, const Cookie* b) {
    if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
    return a->arrival < b->arrival;
  });
  std::string header;
  for (const Cookie* cookie : matching) {
    if (!header.empty()) header += "; ";
    header += cookie->name + "=" + cookie->value;
  }
  return header;
}

}  // namespace updater
