// The one check of a badge's three lines as they go onto a tag, for the
// dialog's Write, the desk and the command line. It finds the faults as
// codes; each front words them where it shows them.
#pragma once

#include <string>
#include <vector>

#include "badge/translit.h"

namespace badge {

enum class LineFault {
  kNotUtf8,  // `at`: the byte that starts no well-formed character
  kComma,    // a comma would split the line on the tag
  kNoCode,   // `chars` have no badge code and no close form
  kTooLong,  // `length` characters on the badge, more than the line holds
};

struct LineProblem {
  LineFault fault;
  int line = 0;  // 1 to 3
  size_t at = 0;
  size_t length = 0;
  int limit = 0;
  std::u32string chars;
  std::string replaced;  // the line's close forms ("æ as ae"), for a line too long
};

struct CheckedLines {
  std::string ansi[3];                // each line in Windows-1252, close forms taken
  BadgeText text[3];                  // what became of each line's characters
  std::vector<LineProblem> problems;  // in line order, one per line at most
  bool Ok() const { return problems.empty(); }
};

// Characters without a code or a form are a fault unless `drop` leaves them out.
CheckedLines CheckLines(const std::u32string lines[3], bool drop);
CheckedLines CheckUtf8Lines(const std::string lines[3], bool drop);

}  // namespace badge
