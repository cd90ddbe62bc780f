// The audit log a badge run appends to, one row per badge, and the text
// forms a list's cells take on the way to a terminal or a log. For the badge
// desk it is the store beside the list.
#pragma once

#include <string>
#include <vector>

#include "base/ansi.h"
#include "desk/desk_store.h"

namespace desk {

// Text from a file or an argument as a terminal may show it: control
// characters and direction overrides as U+XXXX (bytes that are not UTF-8 as
// \xNN), never raw.
using base::ShowText;
// One CSV row of fields, RFC 4180 quoting, CRLF-free ("\n" at the end).
std::string CsvRow(const std::vector<std::string>& fields, char delimiter = ',');
// A cell as the log holds it: shown, and inert for a spreadsheet.
std::string LogCell(const std::string& text);
// "2026-05-01T10:00:00+0200": the time a log row or a journal entry is kept.
std::string LocalTime();
// Appends `text` to `file` with one write: kept whole or not at all (a
// write cut short is taken back). False with `why`.
bool AppendWhole(const std::string& file, const std::string& text, std::string* why);
// Appends one row per badge to the audit log: time, reader, tag UID, the three
// lines (UTF-8) and the outcome. False (with `why`, when given) when the
// file cannot be written.
bool AppendLog(const std::string& file, const std::string& reader, const std::string& uid,
               const std::vector<std::string>& lines, const std::string& outcome,
               std::string* why = nullptr);

struct LogEntry {
  std::string uid;
  std::string lines[3];  // as the log holds them (LogCell)
  std::string outcome;
};
// The log's rows, oldest first; false with `why` when it exists but cannot
// be opened. A log that is not there has no rows. A row that cannot be read
// (cut inside a quoted cell) is named in `skipped` (when given; else it
// fails the read) and the reading goes on at the next line.
bool ReadLog(const std::string& file, std::vector<LogEntry>* entries, std::string* why,
             std::vector<std::string>* skipped = nullptr);

// The badge desk's audit log in a file. Its outcome column is the row's
// state in the desk's words (StateText) and the notes in brackets, or
// "void" for a written row voided.
class AuditLog {
 public:
  explicit AuditLog(std::string file) : file_(std::move(file)) {}
  const std::string& Where() const { return file_; }
  bool Record(const std::string& reader, const DeskRow& row, bool voided = false,
              std::string* why = nullptr);
  // The written badges, matched by their lines (LogCell's form). Rows that
  // cannot be read are named in `skipped` and left out.
  bool Recall(std::vector<Recorded>* recorded, std::vector<std::string>* skipped, std::string* why);

 private:
  const std::string file_;
};

}  // namespace desk
