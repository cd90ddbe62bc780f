// AsciiForm and LowerCase, the one place that knows where a character's
// closest ASCII form and its lower case come from: glibc (iconv to
// ASCII//TRANSLIT and towlower under C.UTF-8), and where there is no glibc
// (Windows) a table of glibc's forms made at build time (tools/ascii-forms)
// and the system's invariant lower case, so a name takes the same form on
// both.
#include <string>

#include "badge/translit.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#else
#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <mutex>

#include "base/ansi.h"
#endif

namespace badge {

#ifdef _WIN32

namespace {

struct Form {
  uint32_t code;
  char text[8];
};

// Sorted by code.
const Form kForms[] = {
#include "badge/ascii_forms.inc"
};

}  // namespace

std::string AsciiForm(char32_t c) {
  const Form* end = std::end(kForms);
  const Form* f = std::lower_bound(std::begin(kForms), end, static_cast<uint32_t>(c),
                                   [](const Form& a, uint32_t b) { return a.code < b; });
  return f != end && f->code == c ? f->text : "";
}

char32_t LowerCase(char32_t c) {
  wchar_t in[2], out[4] = {};
  int n = 1;
  if (c < 0x10000) {
    in[0] = static_cast<wchar_t>(c);
  } else if (c <= 0x10FFFF) {
    in[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
    in[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    n = 2;
  } else {
    return c;
  }
  const int got =
      LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, in, n, out, 4, nullptr, nullptr, 0);
  // One character in, one out: a mapping to more is not a simple one.
  if (got == 1 && !(out[0] >= 0xD800 && out[0] < 0xE000)) return out[0];
  if (got == 2 && out[0] >= 0xD800 && out[0] < 0xDC00)
    return 0x10000 + ((static_cast<char32_t>(out[0]) - 0xD800) << 10) + (out[1] - 0xDC00);
  return c;
}

#else

std::string AsciiForm(char32_t c) {
  // One converter for the process, opened once, used under C.UTF-8 whatever
  // the user's locale: the same name gives the same form everywhere.
  static std::mutex lock;
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  static iconv_t cd = [] {
    locale_t old = utf8 ? uselocale(utf8) : static_cast<locale_t>(nullptr);
    iconv_t d = iconv_open("ASCII//TRANSLIT", "UTF-8");
    if (old) uselocale(old);
    return d;
  }();
  if (!utf8 || cd == reinterpret_cast<iconv_t>(-1)) return "";
  std::lock_guard<std::mutex> guard(lock);
  locale_t old = uselocale(utf8);
  std::string in = base::UnicodeToUtf8(std::u32string(1, c));
  char out[32];
  char* ip = in.data();
  char* op = out;
  size_t inLeft = in.size(), outLeft = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  const size_t r = iconv(cd, &ip, &inLeft, &op, &outLeft);
  uselocale(old);
  if (r == static_cast<size_t>(-1)) return "";
  std::string form(out, op);
  // '?' is the converter's "no idea".
  if (form.empty() || form.find('?') != std::string::npos) return "";
  return form;
}

char32_t LowerCase(char32_t c) {
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return utf8 ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8)) : c;
}

#endif

}  // namespace badge
