/*
 * Converts a badge's three lines to Windows-1252 badge text and collects their faults. Both entry
 * points hand each converted line to Fault, which stops at the first fault it finds; the UTF-8 one
 * decodes first and reports malformed bytes itself. A fault in one line does not keep the others
 * from being checked.
 */
#include "badge/line_check.h"

#include "badge/badge.h"
#include "base/ansi.h"

namespace badge {
namespace {

// A line's one fault, the first of comma, no code, too long; none: false.
bool Fault(const BadgeText& t, int line, bool drop, LineProblem* p) {
  p->line = line;
  if (t.ansi.find(',') != std::string::npos) {
    p->fault = LineFault::kComma;
    return true;
  }
  if (!t.dropped.empty() && !drop) {
    p->fault = LineFault::kNoCode;
    p->chars = t.dropped;
    return true;
  }
  // Counted in Windows-1252 bytes after close forms are taken, so æ written as ae counts as two.
  if (static_cast<int>(t.ansi.size()) > kLineLimits[line - 1]) {
    p->fault = LineFault::kTooLong;
    p->length = t.ansi.size();
    p->limit = kLineLimits[line - 1];
    p->replaced = ReplacedText(t, true);
    return true;
  }
  return false;
}

}  // namespace

CheckedLines CheckLines(const std::u32string lines[3], bool drop) {
  CheckedLines out;
  for (int i = 0; i < 3; ++i) {
    out.text[i] = ToBadgeText(lines[i]);
    out.ansi[i] = out.text[i].ansi;
    LineProblem p{};
    if (Fault(out.text[i], i + 1, drop, &p)) out.problems.push_back(std::move(p));
  }
  return out;
}

CheckedLines CheckUtf8Lines(const std::string lines[3], bool drop) {
  CheckedLines out;
  for (int i = 0; i < 3; ++i) {
    std::u32string chars;
    size_t bad = 0;
    if (!base::DecodeUtf8(lines[i], &chars, &bad)) {
      LineProblem p{};
      p.fault = LineFault::kNotUtf8;
      p.line = i + 1;
      p.at = bad;
      out.problems.push_back(std::move(p));
      // A line that fails to decode keeps its text and ansi empty.
      continue;
    }
    out.text[i] = ToBadgeText(chars);
    out.ansi[i] = out.text[i].ansi;
    LineProblem p{};
    if (Fault(out.text[i], i + 1, drop, &p)) out.problems.push_back(std::move(p));
  }
  return out;
}

}  // namespace badge
