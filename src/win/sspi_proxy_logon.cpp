/*
 * Answers a proxy's logon challenges with tokens that SSPI makes from the current user's
 * credentials. Begin picks the security package and returns an exchange, and the caller then calls
 * Next once for each leg with the proxy's latest base64 token. The credentials and the security
 * context live in the exchange, so every leg of a logon must go through the same object. A failure
 * found by Next is logged and ends the exchange for good.
 */
#include "sspi_proxy_logon.h"

#define SECURITY_WIN32
#include "win32.h"
// The SSPI headers come after windows.h.
#include <security.h>

#include <optional>
#include <string_view>

#include "base/ascii.h"
#include "base/bounds.h"
#include "base/support_log.h"
#include "bytes/crypto.h"
#include "sspi_handles.h"
#include "wide_text.h"

namespace updater::win {
namespace {

// State of a single logon: legs_ tells the opening call from the later ones, and once finished_ is
// set Next gives nothing more. credentials_ is declared before context_, so the context is deleted
// first and the credentials it was made from are freed after it.
class SspiExchange final : public ProxyLogonExchange {
 public:
  SspiExchange(std::wstring package, std::wstring target)
      : package_(std::move(package)), target_(std::move(target)) {}

  std::optional<std::string> Next(const std::string& challenge) override {
    if (finished_) return std::nullopt;
    // Tested before the count goes up, so exactly kProxyLogonLegsCap legs may run and the call
    // after them ends the exchange.
    if (legs_ >= kProxyLogonLegsCap)
      return End("the proxy asked for more than " + std::to_string(kProxyLogonLegsCap) + " legs");
    ++legs_;
    const bool first = legs_ == 1;
    if (first) {
      TimeStamp expiry{};
      const SECURITY_STATUS status =
          ::AcquireCredentialsHandleW(nullptr, package_.data(), SECPKG_CRED_OUTBOUND, nullptr, nullptr,
                                      nullptr, nullptr, credentials_.get(), &expiry);
      if (status != SEC_E_OK) return End("the user's credentials cannot be had: " + SspiStatusText(status));
      credentials_.SetAcquired();
    } else if (challenge.empty()) {
      return End("the proxy refused the logon");
    }
    std::string token;
    if (!challenge.empty()) {
      // The cap is on the base64 text, so an oversized token is turned away before anything is
      // decoded.
      if (challenge.size() > kProxyLogonTokenCapBytes) return End("the proxy's token is too long");
      std::optional<std::string> decoded = Base64Decode(challenge);
      if (!decoded) return End("the proxy's token is not base64");
      token = std::move(*decoded);
    }
    SecBuffer in{static_cast<unsigned long>(token.size()), SECBUFFER_TOKEN, token.data()};
    SecBufferDesc inDescription{SECBUFFER_VERSION, 1, &in};
    SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc outDescription{SECBUFFER_VERSION, 1, &out};
    unsigned long attributes = 0;
    // The first leg passes no existing context and has the new one written to context_; later legs
    // pass the same handle as both input and output. Without a token the input description is left
    // out altogether.
    const SECURITY_STATUS status = ::InitializeSecurityContextW(
        credentials_.get(), context_.ifValid(), target_.data(), ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_CONNECTION,
        0, SECURITY_NATIVE_DREP, token.empty() ? nullptr : &inDescription, 0, context_.get(), &outDescription,
        &attributes, nullptr);
    // ISC_REQ_ALLOCATE_MEMORY makes SSPI allocate the output, so it is owned before the status is
    // looked at and is freed on every return below.
    const ContextBuffer owned{out.pvBuffer};
    const bool made = status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED ||
                      status == SEC_I_COMPLETE_NEEDED || status == SEC_I_COMPLETE_AND_CONTINUE;
    if (!made) return End("the logon token cannot be made: " + SspiStatusText(status));
    // Marked only after a successful first call, so the destructor deletes no context that was
    // never made.
    if (first) context_.SetValid();
    // With these two statuses the token is not ready to send until CompleteAuthToken has worked on
    // it.
    if (status == SEC_I_COMPLETE_NEEDED || status == SEC_I_COMPLETE_AND_CONTINUE) {
      const SECURITY_STATUS completed = ::CompleteAuthToken(context_.get(), &outDescription);
      if (completed != SEC_E_OK)
        return End("the logon token cannot be completed: " + SspiStatusText(completed));
    }
    // The last token: the proxy's next answer says whether the logon holds.
    finished_ = status == SEC_E_OK || status == SEC_I_COMPLETE_NEEDED;
    if (out.cbBuffer == 0 || out.pvBuffer == nullptr) return End("the logon has no token to send");
    return Base64Encode(std::string_view(static_cast<const char*>(out.pvBuffer), out.cbBuffer));
  }

 private:
  // Returns the empty result itself, so that a failing step in Next can log, finish and return in
  // one statement.
  std::optional<std::string> End(const std::string& reason) {
    finished_ = true;
    Log("proxy logon: " + reason);
    return std::nullopt;
  }

  std::wstring package_;
  std::wstring target_;
  CredentialsHandle credentials_;
  SecurityContext context_;
  int legs_ = 0;
  bool finished_ = false;
};

}  // namespace

std::unique_ptr<ProxyLogonExchange> SspiProxyLogon::Begin(const std::string& scheme,
                                                          const std::string& proxyHost) {
  std::wstring package;
  if (EqualsIgnoringAsciiCase(scheme, "Negotiate")) {
    package = L"Negotiate";
  } else if (EqualsIgnoringAsciiCase(scheme, "NTLM")) {
    package = L"NTLM";
  } else {
    return nullptr;
  }
  // No credentials are acquired here; that waits for the first Next, where a failure is logged.
  return std::make_unique<SspiExchange>(std::move(package), L"HTTP/" + GbkToWide(proxyHost));
}

}  // namespace updater::win
