/*
 * Folds text for the desk's find, so that the text searched and the query must both go through
 * FoldForFind to match. ASCII bytes are lowered directly; other characters go through Plain and
 * its cache, which threads share. FindWords folds the whole query before splitting it.
 */
#include "desk/find_key.h"

#include <mutex>
#include <unordered_map>

#include "badge/translit.h"
#include "base/ansi.h"

namespace desk {

namespace {

// The plain form of one character, in lower case: the C library's closest
// form where it has one. Remembered: a list of 100 000 rows asks for few
// distinct characters many times.
std::string Plain(char32_t c) {
  // Held through lookup and insertion, since threads share the map; the form is returned by value,
  // so nothing points into it afterwards.
  static std::mutex lock;
  static std::unordered_map<char32_t, std::string> known;
  std::lock_guard<std::mutex> guard(lock);
  auto it = known.find(c);
  if (it != known.end()) return it->second;
  const char32_t lower = badge::LowerCase(c);
  std::string form = badge::AsciiForm(lower);
  if (form.empty())
    form = base::UnicodeToUtf8(std::u32string(1, lower));
  else
    for (char& ch : form) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
  known.emplace(c, form);
  return form;
}

}  // namespace

std::string FoldForFind(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      out += static_cast<char>(tolower(b));
      ++i;
      continue;
    }
    // The lead byte gives the length: "Ł" is C5 81, so n is 2. A stray continuation byte gives 1
    // and is copied unchanged.
    const int n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (n == 1 || i + n > utf8.size()) {
      out += utf8[i++];
      continue;
    }
    std::u32string c;
    if (base::DecodeUtf8(utf8.substr(i, n), &c) && c.size() == 1)
      out += Plain(c[0]);
    else
      out += utf8.substr(i, n);
    i += n;
  }
  return out;
}

std::vector<std::string> FindWords(const std::string& query) {
  std::vector<std::string> words;
  const std::string folded = FoldForFind(query);
  for (size_t at = 0; at < folded.size();) {
    const size_t start = folded.find_first_not_of(" \t", at);
    if (start == std::string::npos) break;
    const size_t end = folded.find_first_of(" \t", start);
    // For " jan kos" the first word is substr(1, 3); the last has no end, so npos takes the rest.
    words.push_back(folded.substr(start, end == std::string::npos ? end : end - start));
    at = end == std::string::npos ? folded.size() : end;
  }
  return words;
}

}  // namespace desk
