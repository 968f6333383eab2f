// Owners of SSPI's handles and buffers: a credentials handle, a security context and a token SSPI
// allocated, and the text of a status. Include after the SSPI headers (security.h with SECURITY_WIN32).
#pragma once

#include <cstring>
#include <string>

#include "wide_text.h"

namespace updater::win {

// A status of SSPI for a message: the system's text and the code.
inline std::string SspiStatusText(SECURITY_STATUS status) {
  return SystemErrorMessage(static_cast<DWORD>(status)) + " (0x" +
         Hex(static_cast<unsigned long>(status), 8, true) + ")";
}

class CredentialsHandle {
 public:
  CredentialsHandle() { std::memset(&handle_, 0, sizeof handle_); }
  ~CredentialsHandle() {
    if (acquired_) ::FreeCredentialsHandle(&handle_);
  }
  CredentialsHandle(const CredentialsHandle&) = delete;
  CredentialsHandle& operator=(const CredentialsHandle&) = delete;
  CredHandle* get() { return &handle_; }
  // After AcquireCredentialsHandleW succeeded on get().
  void SetAcquired() { acquired_ = true; }

 private:
  CredHandle handle_;
  bool acquired_ = false;
};

class SecurityContext {
 public:
  SecurityContext() { std::memset(&handle_, 0, sizeof handle_); }
  ~SecurityContext() {
    if (valid_) ::DeleteSecurityContext(&handle_);
  }
  SecurityContext(const SecurityContext&) = delete;
  SecurityContext& operator=(const SecurityContext&) = delete;
  CtxtHandle* get() { return &handle_; }
  CtxtHandle* ifValid() { return valid_ ? &handle_ : nullptr; }
  bool valid() const { return valid_; }
  // After the first InitializeSecurityContextW that made the context.
  void SetValid() { valid_ = true; }

 private:
  CtxtHandle handle_;
  bool valid_ = false;
};

// A token that SSPI allocated.
struct ContextBuffer {
  void* data = nullptr;
  ~ContextBuffer() {
    if (data != nullptr) ::FreeContextBuffer(data);
  }
};

}  // namespace updater::win
