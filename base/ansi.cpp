#include "base/ansi.h"

#include <iconv.h>

#include <cstdio>
#include <vector>

namespace ui {
namespace {

// 0x80..0x9F; the five unassigned bytes map to the C1 controls of the same value.
const char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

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

int UnicodeToAnsi(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == c) return 0x80 + i;
  return -1;
}

bool DecodeUtf8(const std::string& utf8, std::u32string* out, size_t* badOffset) {
  out->clear();
  if (utf8.empty()) return true;
  // glibc's decoder follows the well-formed table: no overlong forms, no
  // surrogates, nothing above U+10FFFF, no cut sequence at the end.
  iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string in = utf8;
  std::vector<char> buf(4 * utf8.size() + 4);
  char* ip = in.data();
  size_t inLeft = in.size();
  char* op = buf.data();
  size_t outLeft = buf.size();
  size_t r = iconv(cd, &ip, &inLeft, &op, &outLeft);
  iconv_close(cd);
  size_t produced = (buf.size() - outLeft) / 4;
  for (size_t i = 0; i < produced; ++i) {
    const unsigned char* u = reinterpret_cast<const unsigned char*>(buf.data()) + 4 * i;
    out->push_back(static_cast<char32_t>(u[0] | u[1] << 8 | u[2] << 16 | u[3] << 24));
  }
  if (r == static_cast<size_t>(-1)) {
    if (badOffset) *badOffset = static_cast<size_t>(ip - in.data());
    return false;
  }
  return true;
}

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

std::string ShowChars(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
      char code[16];
      snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
      out += code;
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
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

}  // namespace ui
