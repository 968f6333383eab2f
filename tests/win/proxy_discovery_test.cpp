// The user's proxy settings as WinHTTP reads them from where Windows keeps them, a configuration script run
// by WinHTTP, and the SSPI logon's exchange, under Wine.
#include "proxy_discovery.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/support_log.h"
#include "bytes/crypto.h"
#include "sspi_proxy_logon.h"
#include "support/scripted_server.h"

namespace updater::win {
namespace {

// The key lies under HKEY_CURRENT_USER, so the tests change the settings of the account they run
// in; the fixture below restores them.
constexpr wchar_t kConnections[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
constexpr wchar_t kSettingsValue[] = L"DefaultConnectionSettings";

// The flags of the settings blob, as Windows' settings page writes them.
constexpr DWORD kDirect = 1, kFixedProxy = 2, kScript = 4, kAutoDetect = 8;

// Builds three DWORDs, then each text behind its length in bytes, with no terminating zero. With
// all texts empty that is 12 + 3 * 4 = 24 bytes; a 40-byte proxy list and a 14-byte bypass list
// make it 78.
std::string SettingsBlob(DWORD flags, const std::string& proxy, const std::string& bypass,
                         const std::string& script) {
  std::string blob;
  const auto add = [&blob](DWORD value) { blob.append(reinterpret_cast<const char*>(&value), sizeof value); };
  add(0x46);  // the layout's mark
  add(1);     // a counter of changes
  add(flags);
  // The order is part of the layout: a reader tells the three texts apart only by their position.
  for (const std::string* text : {&proxy, &bypass, &script}) {
    add(static_cast<DWORD>(text->size()));
    blob += *text;
  }
  return blob;
}

// Writes the current user's settings blob for the test and puts back what was there.
class UserSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kConnections, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                                &key_, nullptr),
              ERROR_SUCCESS);
    DWORD size = 0;
    // The first query passes no buffer and only learns the size; the second fetches the bytes into
    // a string of that size.
    if (::RegQueryValueExW(key_, kSettingsValue, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
      saved_.emplace(size, '\0');
      ::RegQueryValueExW(key_, kSettingsValue, nullptr, nullptr, reinterpret_cast<BYTE*>(saved_->data()),
                         &size);
    }
  }
  void TearDown() override {
    // A value that was missing before is deleted again instead of being written back empty, so the
    // account ends up as it started.
    if (saved_) {
      ::RegSetValueExW(key_, kSettingsValue, 0, REG_BINARY, reinterpret_cast<const BYTE*>(saved_->data()),
                       static_cast<DWORD>(saved_->size()));
    } else {
      ::RegDeleteValueW(key_, kSettingsValue);
    }
    ::RegCloseKey(key_);
  }
  void Write(const std::string& blob) {
    ASSERT_EQ(::RegSetValueExW(key_, kSettingsValue, 0, REG_BINARY,
                               reinterpret_cast<const BYTE*>(blob.data()), static_cast<DWORD>(blob.size())),
              ERROR_SUCCESS);
  }

 private:
  // Open from SetUp to TearDown, so that saving, writing and restoring all go through the same
  // key.
  HKEY key_ = nullptr;
  // Stays empty when the value did not exist, which is different from a value of zero bytes.
  std::optional<std::string> saved_;
};

TEST_F(UserSettings, FixedProxyAndBypassList) {
  // The flags are 1 | 2 = 3: direct access is marked along with the proxy, and the proxy must
  // still be reported.
  Write(
      SettingsBlob(kDirect | kFixedProxy, "http=127.0.0.1:3128;https=127.0.0.1:3129", "<local>;*.corp", ""));
  const SystemProxySettings settings = ReadUserProxySettings();
  EXPECT_FALSE(settings.autoDetect);
  EXPECT_EQ(settings.proxy, "http=127.0.0.1:3128;https=127.0.0.1:3129");
  EXPECT_EQ(settings.bypass, "<local>;*.corp");
  EXPECT_EQ(settings.scriptUrl, "");
}

TEST_F(UserSettings, ScriptAndDetectionWithTheFixedProxySwitchedOff) {
  // The flags are 1 | 4 | 8 = 13, without the 2 of the fixed proxy. Its address is in the blob all
  // the same, so the reader has to go by the flag and not by the text.
  Write(SettingsBlob(kDirect | kScript | kAutoDetect, "127.0.0.1:3128", "", "http://127.0.0.1:9/proxy.pac"));
  const SystemProxySettings settings = ReadUserProxySettings();
  EXPECT_TRUE(settings.autoDetect);
  EXPECT_EQ(settings.scriptUrl, "http://127.0.0.1:9/proxy.pac");
  EXPECT_EQ(settings.proxy, "");  // written, but not switched on
}

TEST_F(UserSettings, DirectOnly) {
  Write(SettingsBlob(kDirect, "", "", ""));
  const SystemProxySettings settings = ReadUserProxySettings();
  EXPECT_FALSE(settings.autoDetect);
  EXPECT_EQ(settings.proxy, "");
  EXPECT_EQ(settings.scriptUrl, "");
}

std::string PacResponse() {
  // One host gets a proxy with a direct connection as the second choice, any other host only the
  // direct one, so two questions are enough to see that the script really ran.
  const std::string pac =
      "function FindProxyForURL(url, host) {\n"
      "  if (host == \"through.example\") return \"PROXY 127.0.0.1:3128; DIRECT\";\n"
      "  return \"DIRECT\";\n"
      "}\n";
  return "HTTP/1.1 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\nContent-Length: " +
         std::to_string(pac.size()) + "\r\nConnection: close\r\n\r\n" + pac;
}

TEST(WinHttpProxyScript, TheScriptChoosesPerHost) {
  // Two answers are ready but only one request is demanded below, so the test holds whether
  // WinHTTP fetches the script again for the second host or reuses what it has.
  testing::ScriptedServer server({testing::Answer(PacResponse()), testing::Answer(PacResponse())});
  WinHttpProxyScript script(false, server.Url("/proxy.pac"));
  const std::optional<std::string> through = script.AnswerFor("http://through.example/list.txt");
  ASSERT_TRUE(through.has_value());
  // The answer's choices become routes in the script's order, so the proxy has to be the first and
  // DIRECT comes after it.
  const std::vector<ProxyRoute> routes = RoutesFromScriptAnswer(*through, "http");
  ASSERT_FALSE(routes.empty());
  ASSERT_TRUE(routes[0].proxy.has_value());
  EXPECT_EQ(HostAndPort(routes[0].proxy->host, routes[0].proxy->port), "127.0.0.1:3128");
  const std::optional<std::string> direct = script.AnswerFor("http://direct.example/list.txt");
  ASSERT_TRUE(direct.has_value());
  EXPECT_EQ(RoutesText(RoutesFromScriptAnswer(*direct, "http")), "direct");
  ASSERT_GE(server.Requests().size(), 1u);
  // rfind with position 0 can match only at the start, which makes this a test for a prefix.
  EXPECT_EQ(server.Requests()[0].rfind("GET /proxy.pac HTTP/1.1\r\n", 0), 0u) << server.Requests()[0];
}

TEST(WinHttpProxyScript, NoScriptToBeHadIsNoAnswer) {
  std::string url;
  {
    // The server is started only to obtain a URL with a real port; leaving the block closes it, so
    // the fetch fails.
    testing::ScriptedServer closed({});
    url = closed.Url("/missing.pac");
  }  // nothing listens there any more
  WinHttpProxyScript script(false, url);
  // Asked before the log scope opens, so whatever this failure logs is not among the lines counted
  // below.
  EXPECT_FALSE(script.AnswerFor("http://through.example/").has_value());
  // The log names the URL without its query, which may carry a key.
  class Lines final : public LogSink {
   public:
    // The view is copied into a string, because the text behind it need not outlive the call.
    void Write(std::string_view message) noexcept override { lines.emplace_back(message); }
    std::vector<std::string> lines;
  } log;
  // Declared after log and so destroyed before it: the sink outlives the scope that refers to it.
  const LogScope scope(log);
  EXPECT_FALSE(script.AnswerFor("http://through.example/a.dat?token=s3cret").has_value());
  ASSERT_EQ(log.lines.size(), 1u);
  // The colon directly after a.dat shows that the query was dropped. The reason that follows
  // depends on the system and is not compared.
  EXPECT_EQ(
      log.lines[0].rfind("proxy: no configuration script answered for http://through.example/a.dat: ", 0), 0u)
      << log.lines[0];
}

TEST(SspiProxyLogon, OnlyNegotiateAndNtlm) {
  SspiProxyLogon logon;
  EXPECT_EQ(logon.Begin("Basic", "proxy.corp"), nullptr);
  EXPECT_EQ(logon.Begin("Digest", "proxy.corp"), nullptr);
  // Lower case on purpose: the scheme's name is matched without regard to case.
  EXPECT_NE(logon.Begin("ntlm", "proxy.corp"), nullptr);
  EXPECT_NE(logon.Begin("Negotiate", "proxy.corp"), nullptr);
}

// The first leg needs only the package: under Wine, Samba's ntlm_auth makes the NTLM negotiation message.
TEST(SspiProxyLogon, NtlmFirstLegIsANegotiateMessage) {
  SspiProxyLogon logon;
  const std::unique_ptr<ProxyLogonExchange> exchange = logon.Begin("NTLM", "127.0.0.1");
  ASSERT_NE(exchange, nullptr);
  // No challenge has arrived yet, and the empty string says so; the exchange answers with its
  // opening token.
  const std::optional<std::string> token = exchange->Next("");
  ASSERT_TRUE(token.has_value()) << "no NTLM token: is ntlm_auth (winbind) there?";
  const std::optional<std::string> message = Base64Decode(*token);
  ASSERT_TRUE(message.has_value());
  // Eight bytes of signature and four of message type are read below.
  ASSERT_GE(message->size(), 12u);
  // The length is given explicitly because the signature's eighth byte is a zero, at which a plain
  // literal would end after seven.
  EXPECT_EQ(message->substr(0, 8), std::string("NTLMSSP\0", 8));
  // The message type is a little-endian 32-bit number; 1 is the negotiation message.
  EXPECT_EQ(message->substr(8, 4), std::string("\1\0\0\0", 4));
}

TEST(SspiProxyLogon, ExchangeEndsOnABadOrMissingChallenge) {
  SspiProxyLogon logon;
  {
    const std::unique_ptr<ProxyLogonExchange> exchange = logon.Begin("NTLM", "127.0.0.1");
    ASSERT_TRUE(exchange->Next("").has_value());
    // The first leg has succeeded, so this text is taken as the proxy's challenge, and its failure
    // to decode ends the exchange.
    EXPECT_FALSE(exchange->Next("not base64!").has_value());
    EXPECT_FALSE(exchange->Next("").has_value());  // once ended, it stays ended
  }
  {
    // A proxy that answers the first token with a bare "NTLM" again refused it.
    const std::unique_ptr<ProxyLogonExchange> exchange = logon.Begin("NTLM", "127.0.0.1");
    ASSERT_TRUE(exchange->Next("").has_value());
    // The same empty argument that started the exchange now means a missing challenge: what it
    // stands for depends on whether the first token has been given out.
    EXPECT_FALSE(exchange->Next("").has_value());
  }
}

}  // namespace
}  // namespace updater::win
