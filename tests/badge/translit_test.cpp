// Names that stay readable: European names in their closest badge form,
// names in other scripts in Latin letters.
#include "badge/translit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "badge/latin.h"
#include "base/ansi.h"

namespace {

std::u32string U(const std::string& utf8) {
  std::u32string out;
  base::DecodeUtf8(utf8, &out);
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

TEST(Translit, OtherScriptsTakeLatinLettersAWordAtATime) {
  struct Case {
    const char* name;   // UTF-8
    const char* badge;  // Windows-1252 as it goes onto the badge
    const char* replaced;
    const char32_t* dropped;
  } cases[] = {
      {"Αλέξανδρος", "Alexandros", "Αλέξανδρος as Alexandros", U""},
      // Modern Greek as names are written: η as i, ευ as ev, μπ at the start as b.
      {"Ελένη Ευαγγέλου", "Eleni Evangelou", "Ελένη as Eleni, Ευαγγέλου as Evangelou", U""},
      {"Μπάμπης", "Bampis", "Μπάμπης as Bampis", U""},
      {"ΑΛΈΞΑΝΔΡΟΣ", "ALEXANDROS", "ΑΛΈΞΑΝΔΡΟΣ as ALEXANDROS", U""},
      {"Иванова", "Ivanova", "Иванова as Ivanova", U""},
      {"Юлия Щукина", "Yuliya Shchukina", "Юлия as Yuliya, Щукина as Shchukina", U""},
      // The soft and hard signs leave no mark behind.
      {"Ольга Подъячева", "Olga Podyacheva", "Ольга as Olga, Подъячева as Podyacheva", U""},
      // Scripts side by side, each in its own way; codes kept as they are.
      {"Zoë Иванова-Müller", "Zoe Ivanova-M\xFCller", "ë as e, Иванова as Ivanova", U""},
      {"Anna Ελένη Łuk", "Anna Eleni Luk", "Ελένη as Eleni, Ł as L", U""},
      {"Mei 梅", "Mei mei", "梅 as mei", U""},
      // What has no Latin form is still left out, even inside a word.
      {"Иван\xF0\x9F\x98\x80ов", "Ivanov", "Иван as Ivan, ов as ov", U"\U0001F600"},
      {"Mei \xF0\x9F\x98\x80", "Mei ", "", U"\U0001F600"},
      {"\xE2\x9C\xA8 Anna", " Anna", "", U"\u2728"},
      {"Anna-Lena O'Brien", "Anna-Lena O'Brien", "", U""},
  };
  for (const Case& c : cases) {
    const std::u32string name = U(c.name);
    // Without ICU (Windows without icu.dll) only Greek and Russian have
    // their Latin letters, from the built-in rules.
    if (!badge::HasIcu() && std::any_of(name.begin(), name.end(),
                                        [](char32_t ch) { return ch >= 0x4E00 && ch < 0xA000; }))
      continue;
    const badge::BadgeText t = badge::ToBadgeText(name);
    EXPECT_EQ(t.ansi, c.badge) << c.name;
    EXPECT_EQ(badge::ReplacedText(t), c.replaced) << c.name;
    EXPECT_EQ(t.dropped, c.dropped) << c.name;
  }
}

TEST(Translit, TheDialogNamesWhatItCannotShow) {
  // Windows-1252: U+XXXX for one character, the script's name for a word.
  const badge::BadgeText t = badge::ToBadgeText(U("Łuk é Ελένη"));
  EXPECT_EQ(t.ansi, "Luk e Eleni");
  EXPECT_EQ(badge::ReplacedText(t, true), "U+0141 as L, \xE9 as e, Greek text as Eleni");
  const badge::BadgeText c = badge::ToBadgeText(U("Иванова"));
  EXPECT_EQ(badge::ReplacedText(c, true), "Cyrillic text as Ivanova");
}

// What a process without ICU makes of names; true when it is as it should be.
bool WithoutIcu() {
  badge::SetLatinLibrary("libcorvane-no-such-icu.so.0");
  const badge::BadgeText t = badge::ToBadgeText(U("Zoë Иванова"));
  const badge::BadgeText g = badge::ToBadgeText(U("Μμ"));
  const badge::BadgeText n = badge::ToBadgeText(U("Scho\u0308n"));
#ifdef _WIN32
  // Windows still has the built-in rules for Greek and Russian, and its
  // own composing.
  return t.ansi == "Zoe Ivanova" && t.dropped.empty() &&
         badge::ReplacedText(t) == "ë as e, Иванова as Ivanova" && g.ansi == "Mm" &&
         g.dropped.empty() && n.ansi == "Sch\xF6n" && n.dropped.empty();
#else
  // The C library's forms stay, as far as it has them (μ as u); decomposed
  // text stays as it is.
  return t.ansi == "Zoe " && t.dropped == U"Иванова" && badge::ReplacedText(t) == "ë as e" &&
         g.ansi == "u" && g.dropped == U"Μ" && n.ansi == "Schon" && n.dropped == U"\u0308";
#endif
}

TEST(TranslitDeathTest, WithoutIcuOtherScriptsAreLeftOutAndNamed) {
  // A fresh process: ICU is loaded once per process, at the first need.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(WithoutIcu() ? 0 : 1), testing::ExitedWithCode(0), "");
}

}  // namespace
