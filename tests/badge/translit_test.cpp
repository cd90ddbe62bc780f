// Names that stay readable: European names in their closest badge form.
#include "badge/translit.h"

#include <gtest/gtest.h>

#include <string>

#include "base/ansi.h"

namespace {

std::u32string U(const std::string& utf8) {
  std::u32string out;
  ui::DecodeUtf8(utf8, &out);
  return out;
}

TEST(Translit, EuropeanNamesTakeTheirClosestForm) {
  struct Case {
    const char* name;   // UTF-8
    const char* badge;  // Windows-1252 as it goes onto the badge
    const char* replaced;
  } cases[] = {
      {"Zoë Łódź", "Zoe Lodz", "ë as e, Ł as L, ó as o, ź as z"},
      {"Søren Ærøskøbing", "Soren AEroskobing", "ø as o, Æ as AE, ø as o, ø as o"},
      {"François Müller", "Francois M\xFCller", "ç as c"},  // ü keeps its own code
      {"José Muñoz", "Jose Munoz", "é as e, ñ as n"},
      {"Dvořák Šťastný", "Dvorak Stastny", "ř as r, á as a, Š as S, ť as t, ý as y"},
      {"Grzegorz Brzęczyszczykiewicz", "Grzegorz Brzeczyszczykiewicz", "ę as e"},
      {"Ólafur Þór", "Olafur THor", "Ó as O, Þ as TH, ó as o"},
      {"Straße Äöü",
       "Stra\xDF"
       "e \xC4\xF6\xFC",
       ""},  // German letters keep their codes
      {"Ağaoğlu İlkay", "Agaoglu Ilkay", "ğ as g, ğ as g, İ as I"},
  };
  for (const Case& c : cases) {
    const badge::BadgeText t = badge::ToBadgeText(U(c.name));
    EXPECT_EQ(t.ansi, c.badge) << c.name;
    EXPECT_EQ(badge::ReplacedText(t), c.replaced) << c.name;
    EXPECT_TRUE(t.dropped.empty()) << c.name;
  }
}

TEST(Translit, WhatHasNoFormIsLeftOutAndNamed) {
  const badge::BadgeText t = badge::ToBadgeText(U("Mei 梅 \xF0\x9F\x98\x80"));
  EXPECT_EQ(t.ansi, "Mei  ");
  EXPECT_EQ(t.dropped, U"\u6885\U0001F600");
  EXPECT_TRUE(t.replaced.empty());
  // In the dialog's words, Windows-1252 with U+XXXX for the rest.
  const badge::BadgeText l = badge::ToBadgeText(U("Łuk é"));
  EXPECT_EQ(badge::ReplacedText(l, true), "U+0141 as L, \xE9 as e");
}

}  // namespace
