#include "badge/translit.h"

#include <array>

#include "badge/badge.h"
#include "badge/latin.h"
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
  const int a = base::UnicodeToAnsi(c);
  return a > 0 && a < 256 && codes[a];
}

// A form must be all codes too.
std::string Closest(char32_t c) {
  std::string form = AsciiForm(c);
  for (char ch : form)
    if (!HasCode(static_cast<unsigned char>(ch))) return "";
  return form;
}

// A character ICU may know: above ASCII, neither a surrogate nor beyond Unicode.
bool MayHaveLatin(char32_t c) { return c >= 0x80 && c <= 0x10FFFF && !(c >= 0xD800 && c < 0xE000); }

// Latin letters, their marks, punctuation and symbols: the C library's forms
// fit them (Ł as L, – as -). Its forms for letters of other scripts do not
// (Greek μ as u), those are ICU's.
bool LatinOrSymbol(char32_t c) {
  return c < 0x370 || (c >= 0x1E00 && c < 0x1F00) || (c >= 0x2000 && c < 0x2C00) ||
         (c >= 0x2C60 && c < 0x2C80) || (c >= 0xA720 && c < 0xA800) ||
         (c >= 0xAB30 && c < 0xAB70) || (c >= 0xFB00 && c < 0xFB07) || (c >= 0xFF00 && c < 0xFFF0);
}

// One for ICU: without a code and without the C library's form.
bool NeedsLatin(char32_t c) {
  return MayHaveLatin(c) && !HasCode(c) && (!LatinOrSymbol(c) || Closest(c).empty());
}

// Each character of a form with its code; false when one has none.
bool ToCodes(const std::u32string& latin, std::string* codes) {
  codes->clear();
  for (char32_t c : latin) {
    if (!HasCode(c)) return false;
    *codes += static_cast<char>(base::UnicodeToAnsi(c));
  }
  return !codes->empty();
}

// ICU's Latin for a run of characters, whole when it can: Greek and Cyrillic
// read differently letter by letter (ου as ou, not o u). A run with something
// that has no Latin form (an emoji glued to a word) is cut around it.
void Latinize(const std::u32string& run, BadgeText* t) {
  std::u32string latin;
  std::string form;
  if (ToLatin(run, &latin) && ToCodes(latin, &form)) {
    t->ansi += form;
    t->replaced.push_back({run, form});
    return;
  }
  if (run.size() == 1) {
    // Without ICU the C library's form, as far as it has one.
    const std::string closest = LatinOrSymbol(run[0]) ? "" : Closest(run[0]);
    if (closest.empty()) {
      t->dropped += run;
    } else {
      t->ansi += closest;
      t->replaced.push_back({run, closest});
    }
    return;
  }
  std::u32string part;
  for (size_t i = 0; i <= run.size(); ++i) {
    const bool has = i < run.size() && ToLatin(run.substr(i, 1), &latin) && ToCodes(latin, &form);
    if (has) {
      part += run[i];
      continue;
    }
    // Each one has a form though the whole has none: one at a time.
    if (part.size() == run.size()) {
      for (char32_t p : part) Latinize(std::u32string(1, p), t);
    } else if (!part.empty()) {
      Latinize(part, t);
    }
    part.clear();
    if (i < run.size()) Latinize(run.substr(i, 1), t);  // dropped, or the C library's form
  }
}

}  // namespace

BadgeText ToBadgeText(const std::u32string& typed) {
  // The codes and forms are for letters as one character each: ö, not o
  // and U+0308. A mark that composes with nothing stays as it is.
  const std::u32string text = Composed(typed);
  BadgeText t;
  for (size_t i = 0; i < text.size();) {
    const char32_t c = text[i];
    if (HasCode(c)) {
      t.ansi += static_cast<char>(base::UnicodeToAnsi(c));
      ++i;
      continue;
    }
    const std::string form = c < 0x80 || !LatinOrSymbol(c) ? "" : Closest(c);
    if (!form.empty()) {
      t.ansi += form;
      t.replaced.push_back({std::u32string(1, c), form});
      ++i;
      continue;
    }
    if (!MayHaveLatin(c)) {
      t.dropped += c;
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < text.size() && NeedsLatin(text[end])) ++end;
    Latinize(text.substr(i, end - i), &t);
    i = end;
  }
  return t;
}

std::string ReplacedText(const BadgeText& t, bool ansi) {
  std::string out;
  for (const auto& [chars, form] : t.replaced) {
    std::string what;
    if (!ansi) {
      what = base::UnicodeToUtf8(chars);
    } else if (chars.size() == 1) {
      what = base::DescribeChars(chars);
    } else {
      const std::string script = ScriptName(chars);
      what = script.empty() ? base::DescribeChars(chars) : script + " text";
    }
    out += (out.empty() ? "" : ", ") + what + " as " + (ansi ? form : base::AnsiToUtf8(form));
  }
  return out;
}

}  // namespace badge
