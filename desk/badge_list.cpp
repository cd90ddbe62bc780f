#include "desk/badge_list.h"

#include <algorithm>
#include <cctype>

#include "badge/badge.h"
#include "badge/badge_writer.h"
#include "badge/translit.h"
#include "base/ansi.h"
#include "desk/csv.h"

namespace desk {

namespace {

void AppendUtf8(std::string& out, char32_t c) { out += ui::UnicodeToUtf8(std::u32string(1, c)); }

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  return a == std::string::npos ? "" : s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

}  // namespace

std::string Count(int n, const char* noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

bool ToUtf8(const std::string& bytes, std::string* utf8, std::string* why) {
  const bool le = bytes.compare(0, 2, "\xFF\xFE") == 0, be = bytes.compare(0, 2, "\xFE\xFF") == 0;
  if (!le && !be) {
    *utf8 = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : bytes;
    return true;
  }
  utf8->clear();
  auto unit = [&](size_t i) {
    const auto a = static_cast<unsigned char>(bytes[i]),
               b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char32_t>(le ? (b << 8 | a) : (a << 8 | b));
  };
  for (size_t i = 2; i < bytes.size(); i += 2) {
    if (i + 1 >= bytes.size()) {
      *why = "it is UTF-16, but its last byte is half a character";
      return false;
    }
    char32_t c = unit(i);
    if (c >= 0xD800 && c < 0xDC00) {  // a surrogate pair
      char32_t low = i + 3 < bytes.size() ? unit(i + 2) : 0;
      if (low < 0xDC00 || low > 0xDFFF) {
        *why = "it is UTF-16, but byte " + std::to_string(i) + " starts a broken surrogate pair";
        return false;
      }
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      *why = "it is UTF-16, but byte " + std::to_string(i) + " starts a broken surrogate pair";
      return false;
    }
    AppendUtf8(*utf8, c);
  }
  return true;
}

bool CheckBadgeLines(const std::string utf8[3], std::string ansi[3], std::string* notes,
                     std::string* why, const std::string& label, bool drop) {
  std::string Label = label;
  Label[0] = static_cast<char>(toupper(static_cast<unsigned char>(Label[0])));
  for (int i = 0; i < 3; ++i) {
    size_t bad = 0;
    std::u32string chars;
    const std::string name = label + " " + std::to_string(i + 1);
    if (!ui::DecodeUtf8(utf8[i], &chars, &bad)) {
      *why = name + " is not UTF-8 text (byte " + std::to_string(bad) +
             " starts no well-formed character)";
      return false;
    }
    const badge::BadgeText t = badge::ToBadgeText(chars);
    ansi[i] = t.ansi;
    if (ansi[i].find(',') != std::string::npos) {
      *why = badge::CommaText(i + 1, Label.c_str());
      return false;
    }
    if (!t.dropped.empty() && !drop) {
      *why = name + ": \"" + ui::ShowChars(t.dropped) +
             "\" has no badge code and no close form (--drop leaves it out)";
      return false;
    }
    if (static_cast<int>(ansi[i].size()) > kLineLimits[i]) {
      *why = name + " has " + std::to_string(ansi[i].size()) + " characters; at most " +
             std::to_string(kLineLimits[i]) + " fit";
      return false;
    }
    if (!notes) continue;
    if (!t.replaced.empty()) *notes += name + ": " + badge::ReplacedText(t) + ". ";
    if (!t.dropped.empty())
      *notes += name + ": \"" + ui::ShowChars(t.dropped) + "\" has no badge code and is left out. ";
  }
  if (notes && !notes->empty()) notes->pop_back();
  return true;
}

int BadgeList::Problems() const {
  return static_cast<int>(std::count_if(
      rows.begin(), rows.end(), [](const BadgeRow& r) { return !r.blank && !r.problem.empty(); }));
}

bool ReadBadgeList(const std::string& bytes, const ListOptions& o, BadgeList* list,
                   std::string* why) {
  *list = BadgeList{};
  std::string text;
  if (!ToUtf8(bytes, &text, why)) return false;
  size_t bad = 0;
  if (!ui::DecodeUtf8(text, nullptr, &bad)) {
    const int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + bad, '\n'));
    *why = "is not UTF-8 (line " + std::to_string(line) + ", byte " + std::to_string(bad) + ")";
    return false;
  }
  std::vector<std::vector<std::string>> rows;
  std::vector<int> lines;
  if (!ParseCsv(text, &rows, why, o.delimiter ? o.delimiter : GuessDelimiter(text), &lines))
    return false;
  std::string().swap(text);  // the rows hold it now
  size_t first = 0;
  int needed = 3;
  if ((o.header || !o.columns.empty()) && !rows.empty()) {
    list->header = rows[0];
    first = 1;
    for (size_t k = 0; k < o.columns.size() && k < 3; ++k) {
      auto at = std::find_if(list->header.begin(), list->header.end(), [&](const std::string& h) {
        return Lower(Trim(h)) == Lower(Trim(o.columns[k]));
      });
      if (at == list->header.end()) {
        *why = "the header has no column \"" + o.columns[k] + "\"";
        return false;
      }
      list->picked[k] = static_cast<int>(at - list->header.begin());
    }
    needed = 1 + *std::max_element(list->picked, list->picked + 3);
  }
  const bool exact = o.columns.empty();
  list->rows.reserve(rows.size() - first);
  for (size_t r = first; r < rows.size(); ++r) {
    BadgeRow row;
    row.line = lines[r];
    row.fields = std::move(rows[r]);
    const int have = static_cast<int>(row.fields.size());
    const bool allEmpty = std::all_of(row.fields.begin(), row.fields.end(),
                                      [](const std::string& f) { return Trim(f).empty(); });
    if (allEmpty) {
      row.blank = true;
      row.problem = "blank";
    } else if (exact ? have != 3 : have < needed) {
      row.problem = "has " + Count(have, "column") + ", not " + std::to_string(exact ? 3 : needed);
    } else {
      const std::string in[3] = {list->Line(row, 0), list->Line(row, 1), list->Line(row, 2)};
      std::string ansi[3], problem;
      if (!CheckBadgeLines(in, ansi, nullptr, &problem, "column", o.drop)) row.problem = problem;
    }
    row.fields.shrink_to_fit();
    list->rows.push_back(std::move(row));
  }
  return true;
}

}  // namespace desk
