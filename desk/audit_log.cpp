#include "desk/audit_log.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/ansi.h"
#include "base/platform_file.h"
#include "desk/csv.h"
#include "desk/desk_text.h"

namespace desk {

std::string CsvRow(const std::vector<std::string>& fields, char delimiter) {
  const char special[] = {delimiter, '"', '\r', '\n', '\0'};
  std::string row;
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string& f = fields[i];
    if (i) row += delimiter;
    if (f.find_first_of(special) == std::string::npos) {
      row += f;
      continue;
    }
    row += '"';
    for (char c : f) row += c == '"' ? std::string("\"\"") : std::string(1, c);
    row += '"';
  }
  return row + "\n";
}

namespace {
// A cell a spreadsheet would take for a formula gets a leading quote, as
// spreadsheets document; the log is for reading, not for running.
std::string Inert(const std::string& cell) {
  if (!cell.empty() && strchr("=+-@\t\r", cell[0])) return "'" + cell;
  return cell;
}
}  // namespace

std::string LocalTime() {
  char when[32];
  struct tm tm {};
  const std::string zone = platform::LocalTime(time(nullptr), &tm);
  strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &tm);
  return when + zone;
}

bool AppendWhole(const std::string& file, const std::string& text, std::string* why) {
  // Rows never interleave or glue, and no half row stays.
  bool opened = false;
  std::string reason;
  if (platform::AppendAtOnce(file, text, &opened, &reason)) return true;
  *why = file + (opened ? " cannot be written (" : " cannot be opened (") + reason + ")";
  return false;
}

bool AppendLog(const std::string& file, const std::string& reader, const std::string& uid,
               const std::vector<std::string>& lines, const std::string& outcome,
               std::string* why) {
  std::vector<std::string> row = {LocalTime(), reader, uid};
  row.insert(row.end(), lines.begin(), lines.end());
  row.push_back(outcome);
  // Control characters from a list or an argument are shown, never kept raw.
  for (std::string& cell : row) cell = LogCell(cell);
  std::string unused;
  return AppendWhole(file, CsvRow(row), why ? why : &unused);
}

std::string LogCell(const std::string& text) { return Inert(ShowText(text)); }

bool ReadLog(const std::string& file, std::vector<LogEntry>* entries, std::string* why,
             std::vector<std::string>* skipped) {
  entries->clear();
  std::vector<std::pair<int, std::string>> lines;
  // A log edited by hand may end without a line break: its last row counts.
  if (!ReadLines(file, &lines, why, true)) return false;
  // Every cell is shown (LogCell), so a row this program wrote is one line:
  // a line that cannot be read costs that line only.
  for (const auto& [number, line] : lines) {
    std::vector<std::vector<std::string>> rows;
    std::string bad;
    if (!ParseCsv(line, &rows, &bad) || rows.size() > 1) {
      if (bad.empty()) bad = "more than one row";
      if (!skipped) {
        *why = file + ": line " + std::to_string(number) + ": " + bad;
        return false;
      }
      skipped->push_back("line " + std::to_string(number) + " of " + file + " (" + bad + ")");
      continue;
    }
    if (rows.empty() || rows[0].size() != 7) continue;  // blank, or not a row this program wrote
    const std::vector<std::string>& row = rows[0];
    entries->push_back({row[2], {row[3], row[4], row[5]}, row[6]});
  }
  return true;
}

bool AuditLog::Record(const std::string& reader, const DeskRow& row, bool voided,
                      std::string* why) {
  // The log names what was written in a closest form.
  const std::string outcome = voided ? "void" : StateText(row);
  return AppendLog(file_, reader, row.uid, {row.lines[0], row.lines[1], row.lines[2]},
                   voided || row.notes.empty() ? outcome : outcome + " (" + row.notes + ")", why);
}

bool AuditLog::Recall(std::vector<Recorded>* recorded, std::vector<std::string>* skipped,
                      std::string* why) {
  recorded->clear();
  std::vector<LogEntry> entries;
  if (!ReadLog(file_, &entries, why, skipped)) return false;
  // The outcome in the words Record wrote it with, notes or none.
  auto says = [](const std::string& outcome, const std::string& words) {
    return outcome == words || outcome.rfind(words + " (", 0) == 0;
  };
  for (const LogEntry& e : entries) {
    Recorded r;
    r.uid = e.uid;
    for (int k = 0; k < 3; ++k) r.lines[k] = e.lines[k];
    r.verified = says(e.outcome, StateText(RowState::kWritten, true, ""));
    r.written = r.verified || says(e.outcome, StateText(RowState::kWritten, false, ""));
    if (e.outcome == "void") {
      // The badge written before with these lines on this tag is void.
      for (auto it = recorded->rbegin(); it != recorded->rend(); ++it)
        if (it->written && it->uid == r.uid && it->lines[0] == r.lines[0] &&
            it->lines[1] == r.lines[1] && it->lines[2] == r.lines[2]) {
          recorded->erase(std::next(it).base());
          break;
        }
      continue;
    }
    recorded->push_back(std::move(r));
  }
  return true;
}

}  // namespace desk
