// Names that stay readable: a character without a badge code becomes its
// closest form in the code table (ë as e, Ł as L, æ as ae), taken from the C
// library's transliteration under a fixed locale; text in another script
// (Greek, Cyrillic, Han...) is written in Latin letters by ICU, a word at a
// time (Αλέξανδρος as Alexandros). What has no such form (emoji, symbols)
// is left out and named.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace badge {

struct BadgeText {
  std::string ansi;  // Windows-1252, every character with a badge code
  // Characters (one, or a run in another script) and their form in codes.
  std::vector<std::pair<std::u32string, std::string>> replaced;
  std::u32string dropped;  // no code and no form
};

// The C library's closest ASCII form of one character (ë as e, Ł as L), ""
// when it has none; the same under any locale.
std::string AsciiForm(char32_t c);
// The lower case of one character by Unicode's simple mapping, the same
// under any locale.
char32_t LowerCase(char32_t c);
// The text as it can go onto a badge, composed first (o and U+0308 as ö).
BadgeText ToBadgeText(const std::u32string& text);
// "ë as e, Ł as L, Иванова as Ivanova" for the words that say what was
// replaced: UTF-8, or (`ansi`) Windows-1252 with U+XXXX for a character it
// cannot show and the script's name for a run ("Cyrillic text as Ivanova").
std::string ReplacedText(const BadgeText& t, bool ansi = false);

}  // namespace badge
