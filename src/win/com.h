// COM as this layer uses it: an apartment for the calling thread while a scope lasts, and owning pointers.
#pragma once

#include <objbase.h>

#include <memory>

namespace updater::win {

// Joins the thread to a single-threaded apartment for the scope; a thread already in one stays as it is.
class ComScope {
 public:
  ComScope() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  HRESULT result_;
};

struct ComRelease {
  void operator()(IUnknown* object) const noexcept { object->Release(); }
};

template <typename Interface>
using ComPointer = std::unique_ptr<Interface, ComRelease>;

}  // namespace updater::win
