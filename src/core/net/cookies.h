// The client's in-memory cookie store: cookies live as long as the client and go back to the host that set
// them, on the paths they name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace updater {

class CookieJar {
 public:
  // Takes the value of one Set-Cookie header (one cookie) or Set-Cookie2 header (a comma list of cookies)
  // received from host for a request to requestPath, over https when https. Max-Age 0 or an Expires in the
  // past removes the cookie. A Secure cookie that came over plain http is ignored: anyone on the way could
  // have set it.
  void StoreSetCookie(const std::string& host, const std::string& requestPath, bool https,
                      const std::string& value);
  void StoreSetCookie2(const std::string& host, const std::string& requestPath, bool https,
                       const std::string& value);

  // The Cookie header's value for a request, over https when https, empty when no cookie matches: longer
  // paths first, then the order of arrival. Secure cookies go over https only.
  std::string HeaderFor(const std::string& host, const std::string& requestPath, bool https) const;

 private:
  struct Cookie {
    std::string host;
    std::string name;
    std::string value;
    std::string path;
    bool secure = false;  // sent over https only
    std::uint64_t arrival = 0;
  };

  void StoreOne(const std::string& host, const std::string& requestPath, bool https, const std::string& text);

  std::vector<Cookie> cookies_;
  std::uint64_t arrivals_ = 0;
};

// Seconds since 1970 of an HTTP date (RFC 1123, RFC 850 or asctime form), or -1 when it is not one.
std::int64_t ParseHttpDate(const std::string& text);

}  // namespace updater
