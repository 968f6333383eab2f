#include "schannel_stream.h"

#define SECURITY_WIN32
// CERT_CHAIN_PARA with its retrieval timeout.
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS
#include "win32.h"
// The SSPI headers come after windows.h; SCH_CREDENTIALS needs the "blacklists" part and UNICODE_STRING.
#define SCHANNEL_USE_BLACKLISTS
#include <subauth.h>
// (after subauth.h)
#include <schannel.h>
#include <security.h>
#include <wincrypt.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "base/catalogue.h"
#include "base/deadline.h"
#include "base/errors.h"
#include "base/support_log.h"
#include "net/secure_failure.h"
#include "sspi_handles.h"
#include "wide_text.h"

namespace updater::win {

namespace {

class Credentials {
 public:
  // TLS 1.2 and newer; the chain is checked by the caller, with the policy of the machine.
  SECURITY_STATUS Acquire() {
    const DWORD flags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
    wchar_t package[] = UNISP_NAME_W;
    // The current form first; systems that do not know it take the older one.
    TLS_PARAMETERS parameters{};
    parameters.grbitDisabledProtocols = ~static_cast<DWORD>(SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT);
    SCH_CREDENTIALS current{};
    current.dwVersion = SCH_CREDENTIALS_VERSION;
    current.dwFlags = flags;
    current.cTlsParameters = 1;
    current.pTlsParameters = &parameters;
    SECURITY_STATUS status = ::AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr,
                                                         &current, nullptr, nullptr, handle_.get(), nullptr);
    if (status != SEC_E_OK) {
      SCHANNEL_CRED older{};
      older.dwVersion = SCHANNEL_CRED_VERSION;
      older.dwFlags = flags;
      older.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
      status = ::AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &older, nullptr,
                                           nullptr, handle_.get(), nullptr);
    }
    if (status == SEC_E_OK) handle_.SetAcquired();
    return status;
  }
  CredHandle* get() { return handle_.get(); }

 private:
  CredentialsHandle handle_;
};

struct CertificateFree {
  void operator()(const CERT_CONTEXT* certificate) const { ::CertFreeCertificateContext(certificate); }
};
struct ChainFree {
  void operator()(const CERT_CHAIN_CONTEXT* chain) const { ::CertFreeCertificateChain(chain); }
};

// The revocation lists and answers of a whole chain are fetched within this time; what has not come by then
// counts as unknown.
constexpr DWORD kRevocationWaitMs = 10000;

constexpr DWORD kRequest = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                           ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_USE_SUPPLIED_CREDS |
                           ISC_REQ_EXTENDED_ERROR;

class SchannelStream : public Socket {
 public:
  SchannelStream(std::unique_ptr<Socket> inner, std::string peer)
      : inner_(std::move(inner)), peer_(std::move(peer)) {}

  ~SchannelStream() override {
    if (!established_) return;
    // Says goodbye when the connection still allows it; a broken one is simply dropped.
    try {
      DWORD type = SCHANNEL_SHUTDOWN;
      SecBuffer token{sizeof type, SECBUFFER_TOKEN, &type};
      SecBufferDesc tokenDesc{SECBUFFER_VERSION, 1, &token};
      if (::ApplyControlToken(context_.get(), &tokenDesc) != SEC_E_OK) return;
      SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
      SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &out};
      DWORD attributes = 0;
      ::InitializeSecurityContextW(credentials_.get(), context_.get(), target_.data(), kRequest, 0, 0,
                                   nullptr, 0, nullptr, &outDesc, &attributes, nullptr);
      ContextBuffer owned{out.pvBuffer};
      if (out.pvBuffer != nullptr && out.cbBuffer > 0) {
        inner_->SendAll(static_cast<const char*>(out.pvBuffer), out.cbBuffer);
      }
    } catch (...) {
      LogIgnored("the secure connection's closing message");
    }
  }

  void Handshake(const std::string& host) {
    target_ = GbkToWide(host);
    target_.push_back(L'\0');
    if (const SECURITY_STATUS status = credentials_.Acquire(); status != SEC_E_OK) {
      throw NetworkError(Reason(TextId::SecureSetup, {peer_, SspiStatusText(status)}));
    }
    RunHandshake();
    CheckProtocol();
    CheckCertificate();
    if (const SECURITY_STATUS status =
            ::QueryContextAttributesW(context_.get(), SECPKG_ATTR_STREAM_SIZES, &sizes_);
        status != SEC_E_OK) {
      throw NetworkError(Reason(TextId::SecureSetup, {peer_, SspiStatusText(status)}));
    }
    established_ = true;
  }

  std::size_t Receive(char* data, std::size_t size) override {
    for (;;) {
      if (plainStart_ < plain_.size()) {
        const std::size_t count = std::min(size, plain_.size() - plainStart_);
        std::memcpy(data, plain_.data() + plainStart_, count);
        plainStart_ += count;
        return count;
      }
      if (sessionEnded_) return 0;
      if (DecryptBuffered()) continue;
      if (!ReadMore()) {
        // Without the TLS close a body read up to the close could have been cut short by anyone in between.
        throw NetworkError(Reason(TextId::SecureSessionCut, {peer_}));
      }
    }
  }

  void SendAll(const char* data, std::size_t size) override {
    std::vector<char> record(sizes_.cbHeader + sizes_.cbMaximumMessage + sizes_.cbTrailer);
    while (size > 0) {
      const auto count = static_cast<unsigned long>(std::min<std::size_t>(size, sizes_.cbMaximumMessage));
      std::memcpy(record.data() + sizes_.cbHeader, data, count);
      SecBuffer buffers[4] = {
          {sizes_.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
          {count, SECBUFFER_DATA, record.data() + sizes_.cbHeader},
          {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + sizes_.cbHeader + count},
          {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
      if (const SECURITY_STATUS status = ::EncryptMessage(context_.get(), 0, &desc, 0); status != SEC_E_OK) {
        throw NetworkError(Reason(TextId::CannotSend, {peer_, SspiStatusText(status)}));
      }
      inner_->SendAll(record.data(), buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer);
      data += count;
      size -= count;
    }
  }

  // Readable means application data (or the end of the session), not merely a record: a TLS 1.3 server
  // sends session tickets after the handshake, which must not read as the server closing an idle connection.
  bool WaitReadable(int timeoutMs) override {
    const Deadline deadline(timeoutMs);
    for (;;) {
      if (plainStart_ < plain_.size() || sessionEnded_) return true;
      if (DecryptBuffered()) continue;
      const int remaining = deadline.RemainingMs();
      if (!inner_->WaitReadable(remaining)) return false;
      if (!ReadMore()) return true;  // the close, which the next Receive reports
    }
  }

 private:
  // Appends what the connection has; false when the peer closed.
  bool ReadMore() {
    constexpr std::size_t kChunk = 64 * 1024;
    if (encrypted_.size() - encryptedEnd_ < kChunk) encrypted_.resize(encryptedEnd_ + kChunk);
    const std::size_t received =
        inner_->Receive(encrypted_.data() + encryptedEnd_, encrypted_.size() - encryptedEnd_);
    encryptedEnd_ += received;
    return received > 0;
  }

  void KeepExtra(const SecBuffer& extra, const char* end) {
    // The unused bytes are the last cbBuffer of what was given.
    const std::size_t count = extra.cbBuffer;
    std::memmove(encrypted_.data(), end - count, count);
    encryptedEnd_ = count;
  }

  // Decrypts the records that have fully arrived; true when that gave data or ended the session.
  bool DecryptBuffered() {
    while (encryptedEnd_ > 0) {
      SecBuffer buffers[4] = {{static_cast<unsigned long>(encryptedEnd_), SECBUFFER_DATA, encrypted_.data()},
                              {0, SECBUFFER_EMPTY, nullptr},
                              {0, SECBUFFER_EMPTY, nullptr},
                              {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
      const char* end = encrypted_.data() + encryptedEnd_;
      const SECURITY_STATUS status = ::DecryptMessage(context_.get(), &desc, 0, nullptr);
      if (status == SEC_E_INCOMPLETE_MESSAGE) return false;
      if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE && status != SEC_I_CONTEXT_EXPIRED) {
        throw NetworkError(Reason(TextId::CannotReceive, {peer_, SspiStatusText(status)}));
      }
      const SecBuffer* data = nullptr;
      const SecBuffer* extra = nullptr;
      for (const SecBuffer& buffer : buffers) {
        if (buffer.BufferType == SECBUFFER_DATA) data = &buffer;
        if (buffer.BufferType == SECBUFFER_EXTRA) extra = &buffer;
      }
      if (plainStart_ == plain_.size()) {
        plain_.clear();
        plainStart_ = 0;
      }
      if (data != nullptr && data->cbBuffer > 0) {
        plain_.append(static_cast<const char*>(data->pvBuffer), data->cbBuffer);
      }
      if (extra != nullptr) {
        KeepExtra(*extra, end);
      } else {
        encryptedEnd_ = 0;
      }
      if (status == SEC_I_CONTEXT_EXPIRED) {
        sessionEnded_ = true;
        return true;
      }
      if (status == SEC_I_RENEGOTIATE) {
        // A post-handshake message (a TLS 1.3 session ticket, a key update): the handshake takes it.
        RunHandshake(/*continuing=*/true);
      }
      if (plainStart_ < plain_.size()) return true;
    }
    return false;
  }

  // The client's side of the handshake; continuing passes buffered bytes to an established context.
  void RunHandshake(bool continuing = false) {
    bool first = !continuing;
    for (;;) {
      SecBuffer in[2] = {{static_cast<unsigned long>(encryptedEnd_), SECBUFFER_TOKEN, encrypted_.data()},
                         {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc inDesc{SECBUFFER_VERSION, 2, in};
      SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
      SecBufferDesc outDesc{SECBUFFER_VERSION, 1, out};
      DWORD attributes = 0;
      const char* end = encrypted_.data() + encryptedEnd_;
      const SECURITY_STATUS status = ::InitializeSecurityContextW(
          credentials_.get(), first ? nullptr : context_.get(), target_.data(), kRequest, 0, 0,
          first ? nullptr : &inDesc, 0, first ? context_.get() : nullptr, &outDesc, &attributes, nullptr);
      ContextBuffer token{out[0].pvBuffer};
      if (first && (status == SEC_I_CONTINUE_NEEDED || status == SEC_E_OK)) context_.SetValid();
      first = false;
      if (status == SEC_E_INCOMPLETE_MESSAGE) {
        if (!ReadMore()) Fail(SecureFailure::ClosedInHandshake);
        continue;
      }
      // The token goes out also with a failure: it is then the alert that tells the server why.
      if (out[0].pvBuffer != nullptr && out[0].cbBuffer > 0) {
        try {
          inner_->SendAll(static_cast<const char*>(out[0].pvBuffer), out[0].cbBuffer);
        } catch (const NetworkError&) {
          if (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED) throw;
        }
      }
      if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED) HandshakeFailed(status);
      if (in[1].BufferType == SECBUFFER_EXTRA && !continuing) {
        KeepExtra(in[1], end);
      } else if (in[1].BufferType == SECBUFFER_EXTRA) {
        KeepExtra(in[1], end);
      } else {
        encryptedEnd_ = 0;
      }
      if (status == SEC_E_OK) return;
      if (encryptedEnd_ == 0 && !ReadMore()) Fail(SecureFailure::ClosedInHandshake);
    }
  }

  [[noreturn]] void Fail(SecureFailure failure) const {
    throw NetworkError(SecureFailureMessage(peer_, failure));
  }

  [[noreturn]] void HandshakeFailed(SECURITY_STATUS status) const {
    switch (status) {
      case SEC_E_ALGORITHM_MISMATCH:
      case SEC_E_UNSUPPORTED_FUNCTION:
        Fail(SecureFailure::OldProtocol);
      default:
        throw NetworkError(SecureHandshakeFailureMessage(peer_, SspiStatusText(status)));
    }
  }

  // The credentials already forbid anything older than TLS 1.2; a transport that does not honour that
  // (Wine's) is caught here, before a byte of the request goes out.
  void CheckProtocol() {
    SecPkgContext_ConnectionInfo info{};
    if (const SECURITY_STATUS status =
            ::QueryContextAttributesW(context_.get(), SECPKG_ATTR_CONNECTION_INFO, &info);
        status != SEC_E_OK) {
      throw NetworkError(
          SecureHandshakeFailureMessage(peer_, "no protocol information: " + SspiStatusText(status)));
    }
    constexpr DWORD kOld =
        SP_PROT_SSL2_CLIENT | SP_PROT_SSL3_CLIENT | SP_PROT_TLS1_0_CLIENT | SP_PROT_TLS1_1_CLIENT;
    if ((info.dwProtocol & kOld) != 0) Fail(SecureFailure::OldProtocol);
  }

  // The server's chain, built by the system and judged by its SSL policy with the server's name; then, for a
  // chain the policy accepts, revocation in soft-fail mode (CheckRevocation).
  void CheckCertificate() {
    const CERT_CONTEXT* received = nullptr;
    if (const SECURITY_STATUS status =
            ::QueryContextAttributesW(context_.get(), SECPKG_ATTR_REMOTE_CERT_CONTEXT, &received);
        status != SEC_E_OK || received == nullptr) {
      throw NetworkError(
          SecureHandshakeFailureMessage(peer_, "no server certificate: " + SspiStatusText(status)));
    }
    const std::unique_ptr<const CERT_CONTEXT, CertificateFree> certificate(received);
    const auto chain = BuildChain(certificate.get(), 0);
    if (!chain)
      throw NetworkError(SecureHandshakeFailureMessage(peer_, SystemErrorMessage(::GetLastError())));

    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.pwszServerName = target_.data();
    CERT_CHAIN_POLICY_PARA policyPara{};
    policyPara.cbSize = sizeof policyPara;
    policyPara.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS policyStatus{};
    policyStatus.cbSize = sizeof policyStatus;
    if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policyPara, &policyStatus)) {
      throw NetworkError(SecureHandshakeFailureMessage(peer_, SystemErrorMessage(::GetLastError())));
    }
    if (policyStatus.dwError == 0) {
      CheckRevocation(certificate.get());
      return;
    }
    // An expired certificate is named as such even when the policy reports another fault first (Wine's
    // chain engine may not link an expired certificate to its trusted issuer).
    const CERT_SIMPLE_CHAIN* simple = chain->cChain > 0 ? chain->rgpChain[0] : nullptr;
    if (simple != nullptr && simple->cElement > 0 &&
        (simple->rgpElement[0]->TrustStatus.dwErrorStatus & CERT_TRUST_IS_NOT_TIME_VALID) != 0) {
      Fail(SecureFailure::Expired);
    }
    switch (static_cast<HRESULT>(policyStatus.dwError)) {
      case CERT_E_UNTRUSTEDROOT:
      case CERT_E_UNTRUSTEDTESTROOT:
      case CERT_E_CHAINING:
      case CERT_E_UNTRUSTEDCA:
      case TRUST_E_CERT_SIGNATURE:
        Fail(SecureFailure::UntrustedIssuer);
      case CERT_E_CN_NO_MATCH:
        Fail(SecureFailure::NameMismatch);
      case CERT_E_EXPIRED:
      case CERT_E_VALIDITYPERIODNESTING:
        Fail(SecureFailure::Expired);
      default:
        throw NetworkError(SecureHandshakeFailureMessage(peer_, SystemErrorMessage(policyStatus.dwError)));
    }
  }

  // Revocation in soft-fail mode, as the browsers check it: a certificate of the chain that its authority has
  // revoked is refused; a revocation server that cannot be reached in time, or a certificate that names none,
  // is no failure. The chain is built again for this alone, so that the SSL policy above judges exactly what
  // it judged without revocation (Wine's policy would report an unknown status as an error).
  void CheckRevocation(const CERT_CONTEXT* certificate) const {
    const auto chain = BuildChain(certificate, CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT |
                                                   CERT_CHAIN_REVOCATION_ACCUMULATIVE_TIMEOUT);
    if (chain && (chain->TrustStatus.dwErrorStatus & CERT_TRUST_IS_REVOKED) != 0)
      Fail(SecureFailure::Revoked);
  }

  // The chain of the server's certificate for server authentication; null with the thread's error set.
  static std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree> BuildChain(const CERT_CONTEXT* certificate,
                                                                         DWORD flags) {
    char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
    char* usages[] = {serverAuth};
    CERT_CHAIN_PARA chainPara{};
    chainPara.cbSize = sizeof chainPara;
    chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    chainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
    chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    chainPara.dwUrlRetrievalTimeout = kRevocationWaitMs;
    const CERT_CHAIN_CONTEXT* built = nullptr;
    if (!::CertGetCertificateChain(nullptr, certificate, nullptr, certificate->hCertStore, &chainPara, flags,
                                   nullptr, &built)) {
      return nullptr;
    }
    return std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree>(built);
  }

  std::unique_ptr<Socket> inner_;
  std::string peer_;
  std::wstring target_;
  Credentials credentials_;
  SecurityContext context_;
  SecPkgContext_StreamSizes sizes_{};
  std::vector<char> encrypted_;
  std::size_t encryptedEnd_ = 0;
  std::string plain_;
  std::size_t plainStart_ = 0;
  bool sessionEnded_ = false;
  bool established_ = false;
};

}  // namespace

std::unique_ptr<Socket> SchannelConnect(std::unique_ptr<Socket> inner, const std::string& host,
                                        const std::string& peer) {
  auto stream = std::make_unique<SchannelStream>(std::move(inner), peer);
  stream->Handshake(host);
  return stream;
}

}  // namespace updater::win
