/*
 * Converts between GBK, UTF-16 and UTF-8 and makes small texts for messages. GbkToWide and WideTo
 * do the conversions, measuring first and filling second, and the other converters are built on
 * them. Unlike a strict conversion, unconvertible characters are replaced; Failure is thrown when
 * the text is too long or the system call fails.
 */
#include "wide_text.h"

#include <climits>

#include "base/errors.h"

namespace updater::win {
namespace {

// The Windows converters take int lengths; a plain cast of a larger size could turn negative, and
// -1 would mean "up to the terminator".
int CheckedLength(std::size_t size) {
  if (size > static_cast<std::size_t>(INT_MAX)) throw Failure("Text too long to convert");
  return static_cast<int>(size);
}

}  // namespace

std::wstring GbkToWide(std::string_view text) {
  if (text.empty()) return {};
  const int length = CheckedLength(text.size());
  const int wideLength = ::MultiByteToWideChar(kGbkCodePage, 0, text.data(), length, nullptr, 0);
  if (wideLength <= 0) throw Failure("Text conversion from code page 936 failed");
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  ::MultiByteToWideChar(kGbkCodePage, 0, text.data(), length, wide.data(), wideLength);
  return wide;
}

namespace {

// The two null pointers at the end of the calls are required for CP_UTF8, which rejects a default
// character or a used-default flag.
std::string WideTo(UINT codePage, std::wstring_view text) {
  if (text.empty()) return {};
  const int length = CheckedLength(text.size());
  const int byteLength =
      ::WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (byteLength <= 0) throw Failure("Text conversion failed");
  std::string bytes(static_cast<std::size_t>(byteLength), '\0');
  ::WideCharToMultiByte(codePage, 0, text.data(), length, bytes.data(), byteLength, nullptr, nullptr);
  return bytes;
}

}  // namespace

std::string WideToGbk(std::wstring_view text) {
  return WideTo(kGbkCodePage, text);
}

std::string GbkToUtf8(std::string_view text) {
  return WideTo(CP_UTF8, GbkToWide(text));
}

std::string SystemErrorMessage(DWORD code) {
  // A message too long for the buffer makes FormatMessageW return 0, which leads to the numeric
  // text below.
  wchar_t buffer[1024];
  // winhttp.dll's table holds only its own codes; every other code falls through to the system's.
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      ::GetModuleHandleW(L"winhttp.dll"), code, 0, buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
  while (length > 0 &&
         (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' || buffer[length - 1] == L' '))
    --length;
  if (length == 0) return "System error " + std::to_string(code);
  return WideToGbk(std::wstring_view(buffer, length));
}

std::string WindowTextGbk(HWND window) {
  const int length = ::GetWindowTextLengthW(window);
  if (length <= 0) return {};
  // One unit more than the length, for the terminator that GetWindowTextW writes.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = ::GetWindowTextW(window, text.data(), length + 1);
  // The reported length may exceed the real one, and the text can change between the two calls, so
  // the count actually copied decides.
  text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
  return WideToGbk(text);
}

std::string Hex(unsigned long value, int minDigits, bool upperCase) {
  const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string reversed;
  // Digits come out lowest first and are reversed at the end. Hex(0x2AF, 4) collects f, a, 2, then
  // a 0 for the minimum, and returns "02af". Testing after the body gives zero its one digit.
  do {
    reversed += digits[value & 0xFu];
    value >>= 4;
  } while (value != 0 || static_cast<int>(reversed.size()) < minDigits);
  return {reversed.rbegin(), reversed.rend()};
}

}  // namespace updater::win
