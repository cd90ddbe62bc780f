/*
 * Converts between ANSI bytes, UTF-8 and UTF-16 wide strings. CharsFromWide joins surrogate pairs
 * first for both conversions out of wide text.
 */
#include "ui/win32_text.h"

#include "base/ansi.h"

namespace ui {

// Gives one wide character per byte; `unsigned char` keeps bytes from 0x80 up from turning
// negative.
std::wstring WideFromAnsi(const std::string& bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  for (unsigned char b : bytes) out += static_cast<wchar_t>(base::AnsiToUnicode(b));
  return out;
}

std::u32string CharsFromWide(const std::wstring& text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = static_cast<char16_t>(text[i]);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
      char32_t low = static_cast<char16_t>(text[i + 1]);
      if (low >= 0xDC00 && low < 0xE000) {
        // For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. An unpaired surrogate
        // passes through unchanged.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    out += c;
  }
  return out;
}

// Characters without an ANSI byte are left out of the result and appended to `lost`, if given,
// after anything already there.
std::string AnsiFromWide(const std::wstring& text, std::u32string* lost) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : CharsFromWide(text)) {
    const int a = base::UnicodeToAnsi(c);
    if (a >= 0)
      out += static_cast<char>(a);
    else if (lost)
      *lost += c;
  }
  return out;
}

std::wstring WideFromUtf8(const std::string& utf8) {
  std::wstring out;
  for (char32_t c : base::DecodeUtf8Loose(utf8)) {
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<wchar_t>(0xD800 + (c >> 10));
      out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<wchar_t>(c);
    }
  }
  return out;
}

std::string Utf8FromWide(const std::wstring& text) {
  return base::UnicodeToUtf8(CharsFromWide(text));
}

}  // namespace ui
