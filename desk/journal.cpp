#include "desk/journal.h"

#include <cinttypes>
#include <cstdio>
#include <iterator>

#include "desk/audit_log.h"
#include "desk/csv.h"

namespace desk {

namespace {

// The first cell of each line: a journal a later program writes in another
// form is told apart. The second form adds the list's version and the
// lines' columns as its last cells; lines of the first are still read.
const char kFirstForm[] = "corvane-journal-1";
const char kForm[] = "corvane-journal-2";

uint64_t Fnv(uint64_t h, const std::string& bytes) {
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}
constexpr uint64_t kFnvStart = 1469598103934665603ULL;

std::string Hex(uint64_t h) {
  char text[17];
  snprintf(text, sizeof text, "%016" PRIx64, h);
  return text;
}

// Must follow the order of RowState: EntryText indexes it by state, and ParseEntry casts the index
// it finds back. The words are stored in journals, so a renamed one makes older lines unreadable.
const char* const kStates[] = {"waiting", "written", "failed",     "skipped",
                               "cannot",  "blank",   "checked in", "writing"};

// One entry is one line: line breaks and backslashes in a cell are escaped.
std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

bool Unescape(const std::string& s, std::string* out) {
  out->clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      *out += s[i];
      continue;
    }
    // A backslash with nothing after it, or before a character Escape never puts there, fails the
    // whole line instead of restoring altered text.
    if (++i == s.size()) return false;
    if (s[i] == '\\')
      *out += '\\';
    else if (s[i] == 'n')
      *out += '\n';
    else if (s[i] == 'r')
      *out += '\r';
    else
      return false;
  }
  return true;
}

bool ParseEntry(const std::string& text, JournalEntry* e, std::string* why) {
  std::vector<std::vector<std::string>> rows;
  if (!ParseCsv(text, &rows, why) || rows.size() != 1) {
    if (why->empty()) *why = "not one row";
    return false;
  }
  const std::vector<std::string>& r = rows[0];
  const bool first = !r.empty() && r[0] == kFirstForm;
  if (!first && (r.empty() || r[0] != kForm)) {
    *why = "not a line of this journal";
    return false;
  }
  if (r.size() != (first ? 12u : 14u)) {
    *why = "a cell is missing";
    return false;
  }
  e->version = first ? "" : r[12];
  e->columns = first ? "" : r[13];
  if (r[2] != "claim" && r[2] != "row") {
    *why = "unknown event \"" + ShowText(r[2]) + "\"";
    return false;
  }
  e->claim = r[2] == "claim";
  char* end = nullptr;
  const long line = strtol(r[3].c_str(), &end, 10);
  if (r[3].empty() || *end || line <= 0 || line > 1 << 30) {
    *why = "no line number";
    return false;
  }
  e->line = static_cast<int>(line);
  e->origin = r[4];
  int state = -1;
  for (int k = 0; k < static_cast<int>(std::size(kStates)); ++k)
    if (r[5] == kStates[k]) state = k;
  if (state < 0) {
    *why = "unknown state \"" + ShowText(r[5]) + "\"";
    return false;
  }
  e->state = static_cast<RowState>(state);
  e->verified = r[6] == "verified";
  e->uid = r[7];
  for (int k = 0; k < 3; ++k)
    if (!Unescape(r[8 + k], &e->lines[k])) {
      *why = "a broken escape";
      return false;
    }
  if (!Unescape(r[11], &e->reason)) {
    *why = "a broken escape";
    return false;
  }
  return true;
}

}  // namespace

std::string RowOrigin(const std::vector<std::string>& fields) {
  // FNV-1a over the row as a CSV line: a check, not a secret.
  return Hex(Fnv(kFnvStart, CsvRow(fields)));
}

std::string ListVersion(const std::vector<DeskRow>& rows) {
  uint64_t h = kFnvStart;
  for (const DeskRow& r : rows) h = Fnv(h, std::to_string(r.line) + ':' + r.origin + '\n');
  return Hex(h);
}

std::string ColumnsText(const int columns[3]) {
  return std::to_string(columns[0] + 1) + "," + std::to_string(columns[1] + 1) + "," +
         std::to_string(columns[2] + 1);
}

bool ColumnsFrom(const std::string& text, int columns[3]) {
  int c[3];
  char end;
  if (sscanf(text.c_str(), "%d,%d,%d%c", &c[0], &c[1], &c[2], &end) != 3) return false;
  for (int k = 0; k < 3; ++k) {
    if (c[k] < 1 || c[k] > 1 << 16) return false;
    columns[k] = c[k] - 1;
  }
  return true;
}

JournalEntry EntryOf(const DeskRow& row, const std::string& version, const std::string& columns,
                     bool claim, const std::string& uid) {
  JournalEntry e;
  e.version = version;
  e.columns = columns;
  e.claim = claim;
  e.line = row.line;
  e.origin = row.origin;
  e.state = row.state;
  e.verified = row.verified;
  e.uid = claim ? uid : row.uid;
  for (int k = 0; k < 3; ++k) e.lines[k] = row.lines[k];
  e.reason = row.reason;
  return e;
}

namespace {
std::string EntryText(const JournalEntry& e) {
  return CsvRow({kForm, LocalTime(), e.claim ? "claim" : "row", std::to_string(e.line), e.origin,
                 kStates[static_cast<int>(e.state)], e.verified ? "verified" : "", e.uid,
                 Escape(e.lines[0]), Escape(e.lines[1]), Escape(e.lines[2]), Escape(e.reason),
                 e.version, e.columns});
}
}  // namespace

bool AppendJournal(const std::string& file, const std::vector<JournalEntry>& entries,
                   std::string* why) {
  std::string text;
  for (const JournalEntry& e : entries) text += EntryText(e);
  return AppendWhole(file, text, why);
}

bool AppendJournal(const std::string& file, const JournalEntry& entry, std::string* why) {
  return AppendJournal(file, std::vector<JournalEntry>{entry}, why);
}

bool ReadJournal(const std::string& file, std::vector<JournalEntry>* entries,
                 std::vector<std::string>* skipped, std::string* why) {
  entries->clear();
  std::vector<std::pair<int, std::string>> lines;
  if (!ReadLines(file, &lines, why)) return false;
  for (const auto& [number, line] : lines) {
    // Blank lines are passed over without being reported in `skipped`, which is added to and not
    // cleared here.
    if (line.empty()) continue;
    JournalEntry e;
    std::string bad;
    if (ParseEntry(line, &e, &bad))
      entries->push_back(std::move(e));
    else
      skipped->push_back("line " + std::to_string(number) + " of " + file + " (" + bad + ")");
  }
  return true;
}

}  // namespace desk
