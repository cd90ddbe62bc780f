#include "badge/translit.h"

#include <iconv.h>
#include <locale.h>

#include <array>
#include <mutex>

#include "badge/badge.h"
#include "base/ansi.h"

namespace badge {

namespace {

// Looked up once per byte: a list of a million rows asks for every character.
bool HasCode(char32_t c) {
  static const auto codes = [] {
    std::array<bool, 256> has{};
    for (int b = 1; b < 256; ++b) has[b] = !CharCode(std::string(1, static_cast<char>(b))).empty();
    return has;
  }();
  const int a = ui::UnicodeToAnsi(c);
  return a > 0 && a < 256 && codes[a];
}

// The closest ASCII form of one character, "" when there is none. One
// converter for the process, opened once, used under C.UTF-8 whatever the
// user's locale: the same name gives the same badge everywhere.
std::string Closest(char32_t c) {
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
  std::string in = ui::UnicodeToUtf8(std::u32string(1, c));
  char out[32];
  char* ip = in.data();
  char* op = out;
  size_t inLeft = in.size(), outLeft = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  const size_t r = iconv(cd, &ip, &inLeft, &op, &outLeft);
  uselocale(old);
  if (r == static_cast<size_t>(-1)) return "";
  std::string form(out, op);
  // '?' is the converter's "no idea"; a form must be all codes too.
  if (form.empty() || form.find('?') != std::string::npos) return "";
  for (char ch : form)
    if (!HasCode(static_cast<unsigned char>(ch))) return "";
  return form;
}

}  // namespace

BadgeText ToBadgeText(const std::u32string& text) {
  BadgeText t;
  for (char32_t c : text) {
    if (HasCode(c)) {
      t.ansi += static_cast<char>(ui::UnicodeToAnsi(c));
      continue;
    }
    const std::string form = c < 0x80 ? "" : Closest(c);
    if (form.empty()) {
      t.dropped += c;
    } else {
      t.ansi += form;
      t.replaced.push_back({c, form});
    }
  }
  return t;
}

std::string ReplacedText(const BadgeText& t, bool ansi) {
  std::string out;
  for (const auto& [c, form] : t.replaced)
    out +=
        (out.empty() ? "" : ", ") +
        (ansi ? ui::DescribeChars(std::u32string(1, c)) : ui::UnicodeToUtf8(std::u32string(1, c))) +
        " as " + form;
  return out;
}

}  // namespace badge
