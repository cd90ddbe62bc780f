// Windows-1252 bytes, the window layer's text, to and from the UTF-16 of the
// W calls.
#pragma once

#include <string>

namespace ui {

std::wstring WideFromAnsi(const std::string& bytes);
// The characters of UTF-16 text, a lone surrogate kept as itself.
std::u32string CharsFromWide(const std::wstring& text);
// Characters without a Windows-1252 byte are dropped (and collected in
// `lost` when given), never turned into '?'.
std::string AnsiFromWide(const std::wstring& text, std::u32string* lost = nullptr);
std::wstring WideFromUtf8(const std::string& utf8);
std::string Utf8FromWide(const std::wstring& text);

}  // namespace ui
