// Windows-1252, the dialog logic's character set, without Qt: shared by the
// Qt window layer and the command line.
#pragma once

#include <string>

namespace ui {

// The Unicode character of an ANSI byte.
char16_t AnsiToUnicode(unsigned char b);
// The ANSI byte of a Unicode character; -1 when Windows-1252 has none.
int UnicodeToAnsi(char32_t c);
// Decodes UTF-8 strictly (the well-formed table); false for ill-formed text,
// with `badOffset` at the first byte that is not part of a well-formed sequence.
// `out` may be null: the text is only checked.
bool DecodeUtf8(const std::string& utf8, std::u32string* out, size_t* badOffset = nullptr);
// Text for a terminal: control characters as U+XXXX, the rest as UTF-8.
std::string ShowChars(const std::u32string& text);
// UTF-8 text to ANSI bytes. Characters without a byte are dropped and, when
// `dropped` is given, collected there. False for malformed UTF-8.
bool Utf8ToAnsi(const std::string& utf8, std::string* ansi, std::u32string* dropped = nullptr);
// ANSI bytes to UTF-8.
std::string AnsiToUtf8(const std::string& ansi);
std::string UnicodeToUtf8(const std::u32string& text);
// Characters named in ANSI text, blank-separated: as themselves where
// Windows-1252 has them, else as U+XXXX.
std::string DescribeChars(const std::u32string& chars);

}  // namespace ui
