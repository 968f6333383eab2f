// The standard library's own throw helpers, replaced in the Windows programs. The library's versions build
// std::logic_error and its kin, whose constructors link its second string implementation and the helpers
// behind it (about 40 KB of a program that must stay small). These throw the same conditions as Failure,
// which every handler of this program already catches as std::exception; allocation failures stay
// std::bad_alloc.
#include <cstdarg>
#include <cstddef>
#include <new>
#include <string>

#include "base/errors.h"

namespace std {

void __throw_bad_alloc() {
  throw bad_alloc();
}

void __throw_bad_array_new_length() {
  throw bad_array_new_length();
}

void __throw_length_error(const char* what) {
  throw updater::Failure(what);
}

void __throw_logic_error(const char* what) {
  throw updater::Failure(what);
}

void __throw_out_of_range(const char* what) {
  throw updater::Failure(what);
}

// The library's formats use only %s and %zu; the C runtime's formatter would cost more than it saves.
void __throw_out_of_range_fmt(const char* format, ...) {
  std::string text;
  va_list arguments;
  va_start(arguments, format);
  for (const char* at = format; *at != '\0'; ++at) {
    if (at[0] == '%' && at[1] == 's') {
      text += va_arg(arguments, const char*);
      ++at;
    } else if (at[0] == '%' && at[1] == 'z' && at[2] == 'u') {
      text += std::to_string(va_arg(arguments, std::size_t));
      at += 2;
    } else {
      text += *at;
    }
  }
  va_end(arguments);
  throw updater::Failure(text);
}

void __throw_invalid_argument(const char* what) {
  throw updater::Failure(what);
}

void __throw_system_error(int code) {
  throw updater::Failure("system error " + std::to_string(code));
}

}  // namespace std
