// The last resort when an exception escapes every handler: the process ends at once. GCC's default handler
// would print the exception's demangled type to a console this program does not have, and bring a demangler
// and a printf of some 60 KiB into the release for it.
#include <cstdlib>

namespace __gnu_cxx {

void __verbose_terminate_handler();

void __verbose_terminate_handler() {
  std::abort();
}

}  // namespace __gnu_cxx
