// Windows-1252, the dialog logic's character set, without Qt: shared by the
// Qt window layer and the command line.
#pragma once

#include <string>

namespace base {

// The Unicode character of an ANSI byte.
char16_t AnsiToUnicode(unsigned char b);
// The ANSI byte of a Unicode character; -1 when Windows-1252 has none.
int UnicodeToAnsi(char32_t c);
// Decodes UTF-8 strictly (the well-formed table); false for ill-formed text,
// with `badOffset` at the first byte that is not part of a well-formed sequence.
// `out` may be null: the text is only checked.
bool DecodeUtf8(const std::string& utf8, std::u32string* out, size_t* badOffset = nullptr);
// UTF-8 as it comes, from a file, an argument or the PC/SC service: a byte
// that starts no well-formed sequence becomes kRawByte + the byte, a lone
// surrogate that well-formed text never holds.
inline constexpr char32_t kRawByte = 0xDC00;
std::u32string DecodeUtf8Loose(const std::string& bytes);
bool IsRawByte(char32_t c);
// What a terminal acts on, or what turns a line's direction around unseen:
// C0 and C1 controls, DEL, the bidirectional embeddings, overrides and
// isolates (U+202A to U+202E, U+2066 to U+2069) and the direction marks
// (U+200E, U+200F, U+061C).
bool IsHiddenControl(char32_t c);
// Text for a terminal: those characters as U+XXXX, a byte that is not UTF-8
// as the text \xNN, the rest as UTF-8. `keepLineBreaks` keeps '\n' for text
// of several lines the program composed.
std::string ShowChars(const std::u32string& text, bool keepLineBreaks = false);
// The same from bytes: every piece of outside text on its way to a
// terminal goes through here.
std::string ShowText(const std::string& bytes, bool keepLineBreaks = false);
// UTF-8 text to ANSI bytes. Characters without a byte are dropped and, when
// `dropped` is given, collected there. False for malformed UTF-8.
bool Utf8ToAnsi(const std::string& utf8, std::string* ansi, std::u32string* dropped = nullptr);
// ANSI bytes to UTF-8.
std::string AnsiToUtf8(const std::string& ansi);
std::string UnicodeToUtf8(const std::u32string& text);
// Characters named in ANSI text, blank-separated: as themselves where
// Windows-1252 has them, else as U+XXXX.
std::string DescribeChars(const std::u32string& chars);

}  // namespace base
