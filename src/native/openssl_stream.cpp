/*
 * Runs a TLS session over a Socket it is given and offers the result as a Socket again.
 * OpenSslConnect performs the handshake before it returns the stream, so the other methods can
 * count on ssl_. OpenSSL reaches the network through a custom BIO whose callbacks call the inner
 * socket. An exception from that socket must not pass through OpenSSL's C code, so the callback
 * keeps it in failure_ until the OpenSSL call has returned. All streams share one SSL_CTX, and
 * OpenSSL's error queue is cleared before each operation that is judged by it.
 */
#include "openssl_stream.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <climits>
#include <exception>
#include <stdexcept>

#include "base/deadline.h"
#include "base/errors.h"
#include "net/secure_failure.h"

namespace updater {

namespace {

struct SslContextFree {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct BioMethodFree {
  void operator()(BIO_METHOD* method) const { BIO_meth_free(method); }
};

// Describes the newest entry of this thread's error queue and leaves it there, so the queue can
// still be examined afterwards.
std::string LastSslError() {
  const unsigned long error = ERR_peek_last_error();
  if (error == 0) return "no detail";
  char text[256];
  ERR_error_string_n(error, text, sizeof text);
  return text;
}

// One context for the process: the system's trust store, TLS 1.2 at least, the peer always verified.
SSL_CTX* Context() {
  // The static is initialised once even with several threads. When the lambda throws, it counts as
  // not initialised and the next connection tries again.
  static const std::unique_ptr<SSL_CTX, SslContextFree> context = [] {
    std::unique_ptr<SSL_CTX, SslContextFree> made(SSL_CTX_new(TLS_client_method()));
    if (!made) throw NetworkError("Cannot set up secure connections: " + LastSslError());
    SSL_CTX_set_min_proto_version(made.get(), TLS1_2_VERSION);
    // With SSL_VERIFY_PEER a client's handshake fails on a bad certificate; the null callback
    // leaves OpenSSL's verdict as it is.
    SSL_CTX_set_verify(made.get(), SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_set_default_verify_paths(made.get()) != 1) {
      throw NetworkError("Cannot read the system's trusted certificates: " + LastSslError());
    }
    // Fewer, larger reads of the socket for a long body.
    SSL_CTX_set_read_ahead(made.get(), 1);
    // 64 * 1024 is 65536 bytes, room for several records of at most about 16 KB. Whole records can
    // therefore wait inside the SSL object while the socket is silent, which WaitReadable has to
    // take into account.
    SSL_CTX_set_default_read_buffer_len(made.get(), 64 * 1024);
    return made;
  }();
  return context.get();
}

// SSL_set_tlsext_host_name without the macro's C cast.
long SetServerName(SSL* ssl, const std::string& host) {
  return SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                  const_cast<char*>(host.c_str()));
}

// The BIO holds a plain pointer to this object, so the object must stay at its address while ssl_
// lives; OpenSslConnect makes it on the heap and passes only the pointer on.
class OpenSslStream : public Socket {
 public:
  OpenSslStream(std::unique_ptr<Socket> inner, std::string peer)
      : inner_(std::move(inner)), peer_(std::move(peer)) {}

  ~OpenSslStream() override {
    if (ssl_ && established_) {
      // Says goodbye when the connection still allows it; a broken one is simply dropped.
      ERR_clear_error();
      // One call sends our closing message without waiting for the peer's. An exception of the
      // inner socket is caught in BioWrite, so none leaves the destructor.
      SSL_shutdown(ssl_.get());
      ERR_clear_error();
    }
  }

  void Handshake(const std::string& host) {
    // The method table is shared by all streams; what belongs to one stream is reached through the
    // BIO's data pointer.
    static const std::unique_ptr<BIO_METHOD, BioMethodFree> method = [] {
      std::unique_ptr<BIO_METHOD, BioMethodFree> made(
          BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "updater socket"));
      if (!made) throw NetworkError("Cannot set up secure connections: " + LastSslError());
      BIO_meth_set_read_ex(made.get(), &OpenSslStream::BioRead);
      BIO_meth_set_write_ex(made.get(), &OpenSslStream::BioWrite);
      BIO_meth_set_ctrl(made.get(), &OpenSslStream::BioControl);
      // OpenSSL refuses to read or write through a BIO that is not marked as initialised.
      BIO_meth_set_create(made.get(), [](BIO* bio) {
        BIO_set_init(bio, 1);
        return 1;
      });
      return made;
    }();

    // SSL_get_error also looks at the thread's error queue, so an entry left by earlier work would
    // be taken for a fault of this handshake.
    ERR_clear_error();
    ssl_.reset(SSL_new(Context()));
    if (!ssl_) throw NetworkError("Cannot set up a secure connection to " + peer_ + ": " + LastSslError());
    BIO* bio = BIO_new(method.get());
    if (bio == nullptr)
      throw NetworkError("Cannot set up a secure connection to " + peer_ + ": " + LastSslError());
    // Must be set before SSL_connect, whose first read or write already calls the callbacks.
    BIO_set_data(bio, this);
    SSL_set_bio(ssl_.get(), bio, bio);  // the connection owns it from here

    X509_VERIFY_PARAM* check = SSL_get0_param(ssl_.get());
    // A wildcard must fill its whole label: "*" is accepted there, "www*" is not.
    X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // An address is checked against the certificate's addresses; a name also goes out as SNI.
    if (X509_VERIFY_PARAM_set1_ip_asc(check, host.c_str()) != 1) {
      ERR_clear_error();
      if (SSL_set1_host(ssl_.get(), host.c_str()) != 1 || SetServerName(ssl_.get(), host) != 1) {
        throw NetworkError("Cannot set up a secure connection to " + peer_ + ": " + LastSslError());
      }
    }

    const int result = SSL_connect(ssl_.get());
    if (result == 1) {
      established_ = true;
      return;
    }
    throw NetworkError(HandshakeFailure(SSL_get_error(ssl_.get(), result)));
  }

  // Returns 0 only when the peer ended the TLS session in order; a bare close of the connection
  // throws.
  std::size_t Receive(char* data, std::size_t size) override {
    ERR_clear_error();
    std::size_t received = 0;
    const int result = SSL_read_ex(ssl_.get(), data, size, &received);
    if (result == 1) return received;
    // Asked at once, since it depends on the error queue as SSL_read_ex left it.
    const int error = SSL_get_error(ssl_.get(), result);
    // The inner socket's own exception, such as a time-out, goes first; OpenSSL knows only that
    // its read failed.
    RethrowInner();
    if (error == SSL_ERROR_ZERO_RETURN) return 0;
    if (error == SSL_ERROR_SYSCALL ||
        ERR_GET_REASON(ERR_peek_last_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
      // Without the TLS close a body read up to the close could have been cut short by anyone in between.
      throw NetworkError("Connection to " + peer_ + " closed without the end of the secure session");
    }
    throw NetworkError("Cannot receive from " + peer_ + ": " + LastSslError());
  }

  void SendAll(const char* data, std::size_t size) override {
    // An empty buffer skips the loop, so SSL_write_ex is not called with size 0.
    while (size > 0) {
      ERR_clear_error();
      std::size_t sent = 0;
      if (SSL_write_ex(ssl_.get(), data, size, &sent) != 1) {
        RethrowInner();
        throw NetworkError("Cannot send to " + peer_ + ": " + LastSslError());
      }
      data += sent;
      size -= sent;
    }
  }

  // Readable means application data (or the end of the session), not merely a record: a TLS 1.3 server
  // sends session tickets after the handshake, which must not read as the server closing an idle connection.
  bool WaitReadable(int timeoutMs) override {
    // All rounds share one limit: with 5000 ms and a session ticket arriving after 2000, the next
    // round waits at most 3000.
    const Deadline deadline(timeoutMs);
    for (;;) {
      // Data already decrypted makes no socket readable, so it is asked for before any waiting.
      if (SSL_pending(ssl_.get()) > 0) return true;
      const int remaining = deadline.RemainingMs();
      // SSL_has_pending also counts bytes read ahead but not yet processed. They may hold the
      // data, so the socket is waited for only when there are none.
      if (!SSL_has_pending(ssl_.get()) && !inner_->WaitReadable(remaining)) return false;
      ERR_clear_error();
      char byte;
      std::size_t peeked = 0;
      // Makes BioRead return a retry when the socket has nothing. Without it, a peek that met only
      // a ticket would go on to a blocking read and overrun timeoutMs.
      peeking_ = true;
      const int result = SSL_peek_ex(ssl_.get(), &byte, 1, &peeked);
      peeking_ = false;
      if (result == 1) return true;
      const int error = SSL_get_error(ssl_.get(), result);
      // SSL_ERROR_WANT_READ means that what came held no complete application data, so the loop
      // waits for more.
      if (error != SSL_ERROR_WANT_READ) {
        // Dropped here, or RethrowInner would throw it in a later call that failed for another
        // reason.
        failure_ = nullptr;
        return true;  // the close, or a fault that the next Receive reports
      }
      // Ends the loop when this round had no time left; with a negative timeoutMs it does not
      // apply.
      if (timeoutMs >= 0 && remaining == 0) return false;
    }
  }

 private:
  // Called by OpenSSL for more bytes: 1 with *read set on success, else 0. The retry flag tells
  // "nothing yet" from an end or a fault, so it is cleared at the start of each call.
  static int BioRead(BIO* bio, char* data, std::size_t size, std::size_t* read) {
    auto* self = static_cast<OpenSslStream*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    try {
      if (self->peeking_ && !self->inner_->WaitReadable(0)) {
        BIO_set_retry_read(bio);
        return 0;
      }
      *read = self->inner_->Receive(data, size);
      // Zero bytes mean that the peer closed the connection beneath TLS; HandshakeFailure uses the
      // flag to say so.
      if (*read == 0) {
        self->closedByPeer_ = true;
        return 0;
      }
      return 1;
    } catch (...) {
      self->failure_ = std::current_exception();
      return 0;
    }
  }

  // The inner SendAll sends everything or throws, so a success reports the full size.
  static int BioWrite(BIO* bio, const char* data, std::size_t size, std::size_t* written) {
    auto* self = static_cast<OpenSslStream*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    try {
      self->inner_->SendAll(data, size);
      *written = size;
      return 1;
    } catch (...) {
      self->failure_ = std::current_exception();
      return 0;
    }
  }

  // OpenSSL flushes the BIO during the handshake and needs a success for it. Nothing is buffered
  // here, so there is nothing to do; other commands answer 0, for not supported.
  static long BioControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

  // failure_ is emptied before the throw so that one exception is reported once.
  void RethrowInner() {
    if (failure_) {
      std::exception_ptr failure = std::move(failure_);
      failure_ = nullptr;
      std::rethrow_exception(failure);
    }
  }

  // Picks the most telling reason, in this order: the certificate, the protocol version, the inner
  // socket's exception, a close by the peer, and last OpenSSL's own text. error is the
  // SSL_get_error value of the failed SSL_connect.
  std::string HandshakeFailure(int error) {
    const long verify = SSL_get_verify_result(ssl_.get());
    const unsigned long last = ERR_peek_last_error();
    const int reason = ERR_GET_REASON(last);
    // The verify result counts only when the newest queue entry says that the certificate check
    // ended the handshake.
    if (ERR_GET_LIB(last) == ERR_LIB_SSL && reason == SSL_R_CERTIFICATE_VERIFY_FAILED &&
        verify != X509_V_OK) {
      switch (verify) {
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
          return SecureFailureMessage(peer_, SecureFailure::NameMismatch);
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
          return SecureFailureMessage(peer_, SecureFailure::Expired);
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_UNTRUSTED:
          return SecureFailureMessage(peer_, SecureFailure::UntrustedIssuer);
        default:
          return SecureHandshakeFailureMessage(peer_, X509_verify_cert_error_string(verify));
      }
    }
    if (ERR_GET_LIB(last) == ERR_LIB_SSL &&
        (reason == SSL_R_UNSUPPORTED_PROTOCOL || reason == SSL_R_TLSV1_ALERT_PROTOCOL_VERSION ||
         reason == SSL_R_NO_PROTOCOLS_AVAILABLE)) {
      return SecureFailureMessage(peer_, SecureFailure::OldProtocol);
    }
    if (failure_) {
      // The connection itself broke (reset, time-out): its own message says more than the handshake's.
      try {
        RethrowInner();
      } catch (const std::exception& inner) {
        return inner.what();
      }
    }
    if (closedByPeer_ || error == SSL_ERROR_SYSCALL || error == SSL_ERROR_ZERO_RETURN ||
        (ERR_GET_LIB(last) == ERR_LIB_SSL && reason == SSL_R_UNEXPECTED_EOF_WHILE_READING)) {
      return SecureFailureMessage(peer_, SecureFailure::ClosedInHandshake);
    }
    return SecureHandshakeFailureMessage(peer_, LastSslError());
  }

  // Declared before ssl_ and so destroyed after it: the BIO's callbacks use this socket.
  std::unique_ptr<Socket> inner_;
  std::string peer_;
  std::unique_ptr<SSL, SslFree> ssl_;
  std::exception_ptr failure_;
  bool peeking_ = false;
  bool closedByPeer_ = false;
  // Set only after a complete handshake; without one the destructor sends no closing message.
  bool established_ = false;
};

}  // namespace

std::unique_ptr<Socket> OpenSslConnect(std::unique_ptr<Socket> inner, const std::string& host,
                                       const std::string& peer) {
  // If the handshake throws, the stream goes away and takes the inner socket with it; the caller
  // has already given that socket up.
  auto stream = std::make_unique<OpenSslStream>(std::move(inner), peer);
  stream->Handshake(host);
  return stream;
}

}  // namespace updater
