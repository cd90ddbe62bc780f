/*
 * Converts between Windows-1252 bytes, Unicode characters and UTF-8, and makes outside text
 * printable. The table kHigh serves both directions of the byte conversion. DecodeOne alone judges
 * UTF-8: DecodeUtf8 stops at the first bad sequence, while DecodeUtf8Loose carries bad bytes along
 * as surrogates, which ShowChars later prints as \xNN.
 */
#include "base/ansi.h"

#include <cstdio>

namespace base {
namespace {

// 0x80..0x9F; the five unassigned bytes map to the C1 controls of the same value.
const char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// U+20AC takes the three-byte branch and gives E2 82 AC. The character is not checked: a surrogate
// would come out as three bytes that DecodeOne refuses.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

char16_t AnsiToUnicode(unsigned char b) { return b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : b; }

// U+20AC is entry 0 and gives 0x80, U+0178 is entry 31 and gives 0x9F. U+0081 finds itself in the
// table, so unassigned bytes survive a round trip.
int UnicodeToAnsi(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == c) return 0x80 + i;
  return -1;
}

namespace {

// The length of the well-formed sequence at p[i] (Unicode's table 3-7: no
// overlong forms, no surrogates, nothing above U+10FFFF, none cut at the end)
// with its character in `c`; 0 when the byte starts none.
int DecodeOne(const unsigned char* p, size_t n, size_t i, char32_t* c) {
  const unsigned char b = p[i];
  int len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
  if (b < 0x80) {
    *c = b;
    return 1;
  } else if (b >= 0xC2 && b <= 0xDF) {
    len = 2, *c = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3, *c = b & 0x0F;
    // E0 80 80 would be an overlong form of U+0000, and ED A0 80 would be the surrogate U+D800.
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4, *c = b & 0x07;
    // F0 90 80 80 is U+10000, the first character that needs four bytes; F4 8F BF BF is U+10FFFF,
    // the last there is.
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  }
  // Stray continuation bytes, C0, C1 and F5 upward leave len at 0. The length test comes before
  // the loop, so no byte past the end is read.
  if (len == 0 || i + len > n) return 0;
  for (int k = 1; k < len; ++k) {
    const unsigned char t = p[i + k];
    if (k == 1 ? (t < lo || t > hi) : (t < 0x80 || t > 0xBF)) return 0;
    *c = (*c << 6) | (t & 0x3F);
  }
  return len;
}

}  // namespace

bool DecodeUtf8(const std::string& utf8, std::u32string* out, size_t* badOffset) {
  if (out) out->clear();
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  for (size_t i = 0; i < utf8.size();) {
    char32_t c = 0;
    const int len = DecodeOne(p, utf8.size(), i, &c);
    if (len == 0) {
      if (badOffset) *badOffset = i;
      // `out` keeps the characters decoded before the bad byte.
      return false;
    }
    if (out) out->push_back(c);
    i += len;
  }
  return true;
}

std::u32string DecodeUtf8Loose(const std::string& bytes) {
  std::u32string out;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t i = 0; i < bytes.size();) {
    char32_t c = 0;
    const int len = DecodeOne(p, bytes.size(), i, &c);
    // A bad byte moves the loop on by one only, so the next byte gets its own try: a cut E2 82
    // becomes U+DCE2 U+DC82.
    out.push_back(len ? c : kRawByte + p[i]);
    i += len ? len : 1;
  }
  return out;
}

// Starts at 0x80 because a byte below that always decodes as itself.
bool IsRawByte(char32_t c) { return c >= kRawByte + 0x80 && c <= kRawByte + 0xFF; }

bool IsHiddenControl(char32_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x061C || c == 0x200E ||
         c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// `ansi` is emptied first and stays empty on malformed input; `dropped` is only appended to, so
// several calls can collect into one string.
bool Utf8ToAnsi(const std::string& utf8, std::string* ansi, std::u32string* dropped) {
  ansi->clear();
  std::u32string chars;
  if (!DecodeUtf8(utf8, &chars)) return false;
  for (char32_t c : chars) {
    int a = UnicodeToAnsi(c);
    if (a >= 0)
      *ansi += static_cast<char>(a);
    else if (dropped)
      *dropped += c;
  }
  return true;
}

std::string ShowChars(const std::u32string& text, bool keepLineBreaks) {
  std::string out;
  char code[16];
  for (char32_t c : text) {
    if (c == '\n' && keepLineBreaks) {
      out += '\n';
    } else if (IsRawByte(c)) {
      // Tested before the surrogate range, which holds these values too: U+DCFF prints as \xFF,
      // not as U+DCFF.
      snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned>(c - kRawByte));
      out += code;
    } else if (IsHiddenControl(c) || (c >= 0xD800 && c <= 0xDFFF)) {
      snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
      out += code;
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

std::string ShowText(const std::string& bytes, bool keepLineBreaks) {
  return ShowChars(DecodeUtf8Loose(bytes), keepLineBreaks);
}

std::string AnsiToUtf8(const std::string& ansi) {
  std::string out;
  for (unsigned char b : ansi) AppendUtf8(out, AnsiToUnicode(b));
  return out;
}

std::string UnicodeToUtf8(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) AppendUtf8(out, c);
  return out;
}

std::string DescribeChars(const std::u32string& chars) {
  std::string out;
  for (char32_t c : chars) {
    if (!out.empty()) out += ' ';
    int a = UnicodeToAnsi(c);
    // A character without a byte (-1) fails this test, as do DEL and the controls below 0x20: a
    // tab becomes U+0009.
    if (a >= 0x20 && a != 0x7F) {
      out += static_cast<char>(a);
    } else {
      char buf[16];
      snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out;
}

}  // namespace base
