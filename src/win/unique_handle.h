// Owning wrappers for the handles of the system: one template, one small traits type per kind.
#pragma once

#include <utility>

#include "win32.h"

namespace updater::win {

// Holds at most one handle and closes it through Traits, which supplies the handle type, the value
// meaning "none" and the closing function. Copying is deleted because two owners would close the
// same handle twice.
template <typename Traits>
class UniqueHandle {
 public:
  using Handle = typename Traits::Handle;

  UniqueHandle() noexcept = default;
  // Takes over whatever a system call returned, a failure included, so the result can be wrapped
  // at once and tested afterwards. That works only when Traits::Invalid() is the failure value of
  // that very call.
  explicit UniqueHandle(Handle handle) noexcept : handle_(handle) {}
  ~UniqueHandle() { Reset(); }

  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
  // The source is emptied first, then Reset closes the handle held here and stores the new one.
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  // Lends the handle without giving it up: the caller must not close it or use it after this
  // object is gone.
  Handle Get() const noexcept { return handle_; }
  bool Valid() const noexcept { return handle_ != Traits::Invalid(); }
  explicit operator bool() const noexcept { return Valid(); }

  // Gives up ownership without closing; from here on the caller must close the handle.
  Handle Release() noexcept { return std::exchange(handle_, Traits::Invalid()); }
  // Closes the old handle before storing the new one, so it must not be given the handle it
  // already holds. Without an argument it just closes and empties.
  void Reset(Handle handle = Traits::Invalid()) noexcept {
    if (Valid()) Traits::Close(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_ = Traits::Invalid();
};

// Kernel objects whose failure value is null: mutexes, events, threads.
struct KernelHandleTraits {
  using Handle = HANDLE;
  static Handle Invalid() noexcept { return nullptr; }
  static void Close(Handle handle) noexcept { ::CloseHandle(handle); }
};

// Files, whose failure value is INVALID_HANDLE_VALUE.
struct FileHandleTraits {
  using Handle = HANDLE;
  // CreateFileW reports failure with this value, not with null; under KernelHandleTraits a failed
  // open would count as valid.
  static Handle Invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void Close(Handle handle) noexcept { ::CloseHandle(handle); }
};

// Searches of a folder, closed with FindClose.
struct FindHandleTraits {
  using Handle = HANDLE;
  static Handle Invalid() noexcept { return INVALID_HANDLE_VALUE; }
  // A search handle is not a kernel object handle, so CloseHandle must not be used on it.
  static void Close(Handle handle) noexcept { ::FindClose(handle); }
};

template <typename GdiHandle>
struct GdiObjectTraits {
  using Handle = GdiHandle;
  static Handle Invalid() noexcept { return nullptr; }
  // DeleteObject fails while the object is selected into a device context, so select another
  // object there before the owner goes.
  static void Close(Handle handle) noexcept { ::DeleteObject(handle); }
};

struct WindowTraits {
  using Handle = HWND;
  static Handle Invalid() noexcept { return nullptr; }
  // DestroyWindow works only on the thread that created the window, so the owner must be reset or
  // destroyed on that thread.
  static void Close(Handle handle) noexcept { ::DestroyWindow(handle); }
};

struct MenuTraits {
  using Handle = HMENU;
  static Handle Invalid() noexcept { return nullptr; }
  // A menu attached to a window is destroyed together with it; Release such a menu here, or it is
  // destroyed twice.
  static void Close(Handle handle) noexcept { ::DestroyMenu(handle); }
};

struct IconTraits {
  using Handle = HICON;
  static Handle Invalid() noexcept { return nullptr; }
  // Only for icons the program created or copied: shared ones, such as those from LoadIcon, must
  // not be destroyed.
  static void Close(Handle handle) noexcept { ::DestroyIcon(handle); }
};

// A device context made with CreateCompatibleDC.
struct MemoryDcTraits {
  using Handle = HDC;
  static Handle Invalid() noexcept { return nullptr; }
  // A context obtained with GetDC goes back through ReleaseDC instead and does not belong in this
  // owner.
  static void Close(Handle handle) noexcept { ::DeleteDC(handle); }
};

using KernelHandle = UniqueHandle<KernelHandleTraits>;
using FileHandle = UniqueHandle<FileHandleTraits>;
using FindHandle = UniqueHandle<FindHandleTraits>;
using FontHandle = UniqueHandle<GdiObjectTraits<HFONT>>;
using BitmapHandle = UniqueHandle<GdiObjectTraits<HBITMAP>>;
using MenuHandle = UniqueHandle<MenuTraits>;
using IconHandle = UniqueHandle<IconTraits>;
using MemoryDcHandle = UniqueHandle<MemoryDcTraits>;
using WindowHandle = UniqueHandle<WindowTraits>;

}  // namespace updater::win
