#include "badge/latin_builtin.h"

#include <cstring>
#include <vector>

namespace badge {

namespace {

// One letter of the word: its lower-case base, whether it was a capital,
// and its marks (which decide whether two vowels read as one sound).
struct Letter {
  char32_t base;
  bool upper;
  bool accent = false;
  bool diaeresis = false;
};

// Greek: the base of an accented letter, and the capitals' lower case.
bool GreekLetter(char32_t c, Letter* l) {
  struct Marked {
    char32_t c, base;
    bool upper, accent, diaeresis;
  };
  static const Marked kMarked[] = {
      {0x0386, 0x03B1, true, true, false},  {0x0388, 0x03B5, true, true, false},
      {0x0389, 0x03B7, true, true, false},  {0x038A, 0x03B9, true, true, false},
      {0x038C, 0x03BF, true, true, false},  {0x038E, 0x03C5, true, true, false},
      {0x038F, 0x03C9, true, true, false},  {0x0390, 0x03B9, false, true, true},
      {0x03AA, 0x03B9, true, false, true},  {0x03AB, 0x03C5, true, false, true},
      {0x03AC, 0x03B1, false, true, false}, {0x03AD, 0x03B5, false, true, false},
      {0x03AE, 0x03B7, false, true, false}, {0x03AF, 0x03B9, false, true, false},
      {0x03B0, 0x03C5, false, true, true},  {0x03CA, 0x03B9, false, false, true},
      {0x03CB, 0x03C5, false, false, true}, {0x03CC, 0x03BF, false, true, false},
      {0x03CD, 0x03C5, false, true, false}, {0x03CE, 0x03C9, false, true, false},
  };
  for (const Marked& m : kMarked)
    if (m.c == c) {
      *l = {m.base, m.upper, m.accent, m.diaeresis};
      return true;
    }
  if (c >= 0x03B1 && c <= 0x03C9) {
    *l = {c, false};
    return true;
  }
  if (c >= 0x0391 && c <= 0x03A9 && c != 0x03A2) {
    *l = {c + 0x20, true};
    return true;
  }
  return false;
}

// Russian: ё as е with its own forms; capitals in lower case.
bool RussianLetter(char32_t c, Letter* l) {
  if (c >= 0x0430 && c <= 0x044F) {
    *l = {c, false};
    return true;
  }
  if (c >= 0x0410 && c <= 0x042F) {
    *l = {c + 0x20, true};
    return true;
  }
  if (c == 0x0451 || c == 0x0401) {
    *l = {0x0451, c == 0x0401};
    return true;
  }
  return false;
}

// A piece of Latin made from the letters starting at `from`: capitalised
// after a capital, all in capitals when no small letter follows it.
void Put(const std::vector<Letter>& w, size_t from, size_t count, const char* latin,
         std::u32string* out) {
  if (!*latin) return;
  const bool upper = w[from].upper;
  const bool smallNext = from + count < w.size() && !w[from + count].upper;
  for (size_t k = 0; latin[k]; ++k) {
    char32_t c = static_cast<unsigned char>(latin[k]);
    if (upper && (k == 0 || !smallNext) && c >= 'a' && c <= 'z') c = c - 'a' + 'A';
    *out += c;
  }
}

// Greek-Latin/UNGEGN, as ICU writes it and Latin-ASCII leaves it.
bool Greek(const std::vector<Letter>& w, std::u32string* out) {
  auto at = [&](size_t i) -> char32_t { return i < w.size() ? w[i].base : 0; };
  auto in = [](char32_t c, const char32_t* set) {
    for (; c && *set; ++set)
      if (*set == c) return true;
    return false;
  };
  // What makes αυ, ευ, ηυ, ιυ read av, ev, iv: a vowel (any marks) or a
  // voiced consonant.
  static const char32_t kVoiced[] = {0x03B1, 0x03B5, 0x03B7, 0x03B9, 0x03BF, 0x03C5, 0x03C9, 0x03B2,
                                     0x03B3, 0x03B4, 0x03B6, 0x03BB, 0x03BC, 0x03BD, 0x03C1, 0};
  static const char32_t kFirstOfPair[] = {0x03B1, 0x03B5, 0x03B7, 0x03B9, 0};
  // After ν these would read as γγ, γκ, γξ, γχ do: an apostrophe between.
  static const char32_t kAfterN[] = {0x03B3, 0x03BA, 0x03BE, 0x03C7, 0};
  static const char* const kSingle[] = {
      "a", "v", "g", "d", "e", "z", "i", "th", "i", "k",  "l",  "m", "n",
      "x", "o", "p", "r", "s", "s", "t", "y",  "f", "ch", "ps", "o",
  };  // α (U+03B1) to ω (U+03C9), ς included
  for (size_t i = 0; i < w.size();) {
    const char32_t c = at(i), n = at(i + 1);
    // Two vowels read as one sound only when the first bears no mark; a
    // capital Υ with a mark, or before a voiceless sound, stays U.
    if (in(c, kFirstOfPair) && !w[i].accent && !w[i].diaeresis && n == 0x03C5) {  // αυ ευ ηυ ιυ
      const Letter& u = w[i + 1];
      const bool voiced = in(at(i + 2), kVoiced);
      const char* second = u.upper ? (u.accent || u.diaeresis || !voiced ? "u" : "v")
                                   : (u.diaeresis || !voiced ? "f" : "v");
      Put(w, i, 1, kSingle[c - 0x03B1], out);
      Put(w, i + 1, 1, second, out);
      i += 2;
    } else if (c == 0x03BF && !w[i].accent && !w[i].diaeresis && n == 0x03C5) {  // ου
      Put(w, i, 1, "o", out);
      Put(w, i + 1, 1, "u", out);
      i += 2;
    } else if (c == 0x03BC && n == 0x03C0 && (i == 0 || i + 2 == w.size())) {  // μπ: b
      Letter first = w[i];
      first.upper = w[i].upper || w[i + 1].upper;
      std::vector<Letter> pair = {first, i + 2 < w.size() ? w[i + 2] : first};
      Put(pair, 0, i + 2 < w.size() ? 1 : 2, "b", out);
      i += 2;
    } else if (c == 0x03B3 && (n == 0x03B3 || n == 0x03BA || n == 0x03BE || n == 0x03C7)) {
      Put(w, i, 1, "n", out);  // γγ γκ γξ γχ: the first γ is n
      ++i;
    } else if (c == 0x03BD && in(n, kAfterN)) {
      Put(w, i, 1, "n'", out);
      ++i;
    } else if (c == 0x03C0 && (n == 0x03C3 || n == 0x03C2)) {  // πσ, not ψ
      Put(w, i, 1, "p'", out);
      ++i;
    } else {
      Put(w, i, 1, kSingle[c - 0x03B1], out);
      ++i;
    }
  }
  return true;
}

// Russian-Latin/BGN, without the marks for the soft and hard signs.
bool Russian(const std::vector<Letter>& w, std::u32string* out) {
  static const char* const kSingle[] = {
      "a", "b", "v", "g", "d", "e",  "zh", "z",  "i",  "y",    "k", "l", "m", "n", "o",  "p",
      "r", "s", "t", "u", "f", "kh", "ts", "ch", "sh", "shch", "",  "y", "",  "e", "yu", "ya",
  };  // а (U+0430) to я (U+044F)
  // After these (and at the start) е and ё read ye.
  static const char32_t kYe[] = {0x0430, 0x0435, 0x0451, 0x0438, 0x043E, 0x0443, 0x044B,
                                 0x044D, 0x044E, 0x044F, 0x0439, 0x044A, 0x044C, 0};
  for (size_t i = 0; i < w.size(); ++i) {
    const char32_t c = w[i].base;
    if (c == 0x0435 || c == 0x0451) {
      bool ye = i == 0;
      for (const char32_t* p = kYe; *p && !ye; ++p) ye = w[i - 1].base == *p;
      Put(w, i, 1, ye ? "ye" : "e", out);
    } else {
      Put(w, i, 1, kSingle[c - 0x0430], out);
    }
  }
  return true;
}

}  // namespace

bool BuiltinLatin(const std::u32string& text, std::u32string* latin) {
  latin->clear();
  if (text.empty()) return false;
  std::vector<Letter> word;
  Letter l{};
  const std::string script = BuiltinScriptName(text);
  if (script.empty()) return false;
  const bool greek = script == "Greek";
  for (char32_t c : text) {
    // A mark written apart (decomposed text) belongs to the letter before.
    if (c >= 0x0300 && c < 0x0370 && !word.empty()) {
      Letter& last = word.back();
      if (greek) {
        last.diaeresis = last.diaeresis || c == 0x0308 || c == 0x0344;
        last.accent = last.accent || c != 0x0308;
      } else if (c == 0x0306 && last.base == 0x0438) {
        last.base = 0x0439;  // и with a breve: й
      } else if (c == 0x0308 && last.base == 0x0435) {
        last.base = 0x0451;  // е with a diaeresis: ё
      } else {
        return false;
      }
      continue;
    }
    if (!(greek ? GreekLetter(c, &l) : RussianLetter(c, &l))) return false;
    word.push_back(l);
  }
  return greek ? Greek(word, latin) : Russian(word, latin);
}

std::string BuiltinScriptName(const std::u32string& text) {
  Letter l{};
  bool greek = true, russian = true;
  bool letter = false;
  for (char32_t c : text) {
    if (c >= 0x0300 && c < 0x0370 && letter) continue;  // a mark of the letter before
    letter = true;
    greek = greek && GreekLetter(c, &l);
    russian = russian && RussianLetter(c, &l);
  }
  if (!letter) return "";
  return greek ? "Greek" : russian ? "Cyrillic" : "";
}

}  // namespace badge
