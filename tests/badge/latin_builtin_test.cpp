// The built-in Latin letters for Greek and Russian names (Windows without
// ICU): ICU's forms for the same names, and where ICU is there (Linux), the
// two side by side.
#include "badge/latin_builtin.h"

#include <gtest/gtest.h>

#include <string>

#include "badge/latin.h"
#include "base/ansi.h"

namespace {

// BuiltinLatin and BuiltinScriptName work on code points, so the UTF-8 literals of the tests pass
// through here first.
std::u32string U(const std::string& utf8) {
  std::u32string out;
  base::DecodeUtf8(utf8, &out);
  return out;
}

std::string Latin(const std::string& utf8) {
  std::u32string latin;
  if (!badge::BuiltinLatin(U(utf8), &latin)) return "<none>";
  return base::UnicodeToUtf8(latin);
}

// ICU 72's Greek-Latin/UNGEGN and Russian-Latin/BGN, then Latin-ASCII.
const std::pair<const char*, const char*> kNames[] = {
    {"Αλέξανδρος", "Alexandros"},
    {"Ευαγγέλου", "Evangelou"},
    {"Μπάμπης", "Bampis"},
    {"ΑΛΈΞΑΝΔΡΟΣ", "ALEXANDROS"},
    {"Ελένη", "Eleni"},
    {"Γκίκας", "Nkikas"},
    {"Άγγελος", "Angelos"},
    {"Ντίνος", "Ntinos"},
    {"Παύλος", "Pavlos"},
    {"Ευθύμιος", "Efthymios"},
    {"Θεός", "Theos"},
    {"ΘΕΟΣ", "THEOS"},
    {"Ψυχή", "Psychi"},
    {"ΧΡΗΣΤΟΣ", "CHRISTOS"},
    {"Ουρανία", "Ourania"},
    {"Σύγχρονος", "Synchronos"},
    {"Ευφροσύνη", "Effrosyni"},
    {"Ρωμαϊκός", "Romaikos"},
    {"Αϋπνία", "Afpnia"},
    {"Προϋπόθεση", "Proupothesi"},
    {"Λάμπ", "Lab"},
    {"ΑΥΤΟΣ", "AUTOS"},
    {"ΕΥΡΩΠΗ", "EVROPI"},
    {"Ηύρα", "Ivra"},
    {"Παπαδόπουλος", "Papadopoulos"},
    {"Μπουμπουλίνα", "Boumpoulina"},
    {"Νταλάρας", "Ntalaras"},
    {"Τσίπρας", "Tsipras"},
    {"Καπσάλης", "Kap'salis"},
    {"Ανχίαλος", "An'chialos"},
    {"Юлия", "Yuliya"},
    {"Щукина", "Shchukina"},
    {"Ольга", "Olga"},
    {"Подъячева", "Podyacheva"},
    {"Елена", "Yelena"},
    {"ЕЛЕНА", "YELENA"},
    {"Ёлка", "Yelka"},
    {"Алёна", "Alena"},
    {"Майя", "Mayya"},
    {"Объект", "Obyekt"},
    {"Юрий", "Yuriy"},
    {"ЩУКИНА", "SHCHUKINA"},
    {"Хрущёв", "Khrushchev"},
    {"Эдуард", "Eduard"},
    {"Цой", "Tsoy"},
    {"Жанна", "Zhanna"},
    {"Соловьёв", "Solovyev"},
    {"Андреев", "Andreyev"},
    {"Сергеевич", "Sergeyevich"},
    {"Наталья", "Natalya"},
};

TEST(BuiltinLatin, GivesIcusFormsOfNames) {
  // Latin returns a std::string, so the comparison is by text and not by pointer. EXPECT lets the
  // loop go on, so one run lists each name that differs.
  for (const auto& [name, latin] : kNames) EXPECT_EQ(Latin(name), latin) << name;
}

TEST(BuiltinLatin, TakesOneScriptAndNamesIt) {
  EXPECT_EQ(badge::BuiltinScriptName(U("Ελένη")), "Greek");
  EXPECT_EQ(badge::BuiltinScriptName(U("Иванова")), "Cyrillic");
  // Decomposed marks belong to their letters.
  EXPECT_EQ(Latin("\xCE\xB5\xCC\x81\xCF\x85"), "ey");  // έ written apart: no diphthong
  EXPECT_EQ(Latin("\xD0\xB8\xCC\x86"), "y");           // й as и and a breve
  // Refused whole, with no partial result: empty text, plain Latin, a space between two Cyrillic
  // parts, two scripts joined by a hyphen, a Chinese character, and Ї, a Cyrillic letter that
  // Russian does not have.
  for (const char* none : {"", "Ivan", "Иван ов", "Ελένη-Иван", "梅", "Їжак"})
    EXPECT_EQ(Latin(none), "<none>") << none;
  // An empty script name means that the text is not one word of one script.
  EXPECT_EQ(badge::BuiltinScriptName(U("Ελένη Иван")), "");
}

TEST(BuiltinLatin, AgreesWithIcuWhereIcuIsThere) {
  // GTEST_SKIP returns from the test, so the loop below runs only where ToLatin has ICU behind it.
  if (!badge::HasIcu()) GTEST_SKIP() << "no ICU here";
  for (const auto& [name, latin] : kNames) {
    std::u32string icu;
    // A name that ICU cannot convert ends the test here, since there would be nothing to compare;
    // a mere difference in the letters is reported and the loop goes on.
    ASSERT_TRUE(badge::ToLatin(U(name), &icu)) << name;
    EXPECT_EQ(base::UnicodeToUtf8(icu), Latin(name)) << name;
  }
}

}  // namespace
