// Names that stay readable: a character without a badge code becomes its
// closest form in the code table (ë as e, Ł as L, æ as ae), taken from the C
// library's transliteration under a fixed locale; what has no such form
// (emoji, CJK) is left out and named.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace badge {

struct BadgeText {
  std::string ansi;  // Windows-1252, every character with a badge code
  std::vector<std::pair<char32_t, std::string>> replaced;  // a character and its form
  std::u32string dropped;                                  // no code and no form
};

// The text as it can go onto a badge.
BadgeText ToBadgeText(const std::u32string& text);
// "ë as e, Ł as L" for the words that say what was replaced: UTF-8, or
// (`ansi`) Windows-1252 with U+XXXX for what it cannot show.
std::string ReplacedText(const BadgeText& t, bool ansi = false);

}  // namespace badge
