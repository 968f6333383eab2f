// The program's own throw helpers replace the library's: its failures must still arrive as exceptions a
// handler of std::exception catches, with the library's reason, and running out of memory as std::bad_alloc.
// No test framework here: it would bring the library's helpers back and hide the replacements.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

int failures = 0;

template <typename Action>
void ExpectFailureNaming(const char* name, Action action, const char* reasonPart) {
  try {
    action();
    std::printf("FAILED %s: nothing was thrown\n", name);
    ++failures;
  } catch (const std::bad_alloc&) {
    std::printf("FAILED %s: std::bad_alloc instead of the library's reason\n", name);
    ++failures;
  } catch (const std::exception& error) {
    if (std::strstr(error.what(), reasonPart) == nullptr) {
      std::printf("FAILED %s: \"%s\" does not name \"%s\"\n", name, error.what(), reasonPart);
      ++failures;
    } else {
      std::printf("ok %s: %s\n", name, error.what());
    }
  }
}

}  // namespace

int main() {
  std::string text = "abc";
  ExpectFailureNaming(
      "substr past the end", [&] { (void)text.substr(7); }, "(which is 7) > this->size() (which is 3)");
  std::vector<int> numbers(2);
  ExpectFailureNaming(
      "vector at past the end", [&] { (void)numbers.at(5); }, "(which is 5) >= this->size() (which is 2)");
  ExpectFailureNaming(
      "string longer than it may be", [&] { text.reserve(text.max_size() + 1); }, "basic_string");
  try {
    // More than any allocation may ask for: refused before the system is asked.
    std::allocator<char>().deallocate(std::allocator<char>().allocate(static_cast<std::size_t>(-1) / 2 + 1),
                                      1);
    std::printf("FAILED allocation beyond memory: it succeeded\n");
    ++failures;
  } catch (const std::bad_alloc&) {
    std::printf("ok allocation beyond memory: std::bad_alloc\n");
  } catch (const std::exception& error) {
    std::printf("FAILED allocation beyond memory: %s instead of std::bad_alloc\n", error.what());
    ++failures;
  }
  return failures == 0 ? 0 : 1;
}
