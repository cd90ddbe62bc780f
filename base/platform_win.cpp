/*
 * Converts text between UTF-8 and UTF-16 by measuring first, then filling a string of exactly that
 * size; system error texts arrive as UTF-16 and take the same way back.
 */
#include "base/platform_win.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstring>

namespace platform {

std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  // The explicit length keeps a terminator out of the count: the two bytes C3 A9 give n = 1. Zero
  // means failure and leaves the result empty.
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(n > 0 ? static_cast<size_t>(n) : 0, L'\0');
  if (n > 0)
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(const wchar_t* utf16, size_t length) {
  if (!length) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16, static_cast<int>(length), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, utf16, static_cast<int>(length), out.data(), n, nullptr,
                        nullptr);
  return out;
}

std::string Narrow(const std::wstring& utf16) { return Narrow(utf16.data(), utf16.size()); }

std::string SystemErrorText(unsigned long code) {
  wchar_t* text = nullptr;
  // The system allocates the buffer and stores its address in `text`, hence the cast; inserts stay
  // unexpanded because no arguments are passed.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string words = n && text ? Narrow(text, n) : "";
  if (text) LocalFree(text);
  while (!words.empty() && strchr("\r\n .", words.back())) words.pop_back();
  // Without a system text, code 12345 reads "error 12345", so the result is never empty.
  if (words.empty()) words = "error " + std::to_string(code);
  return words;
}

}  // namespace platform
#endif
