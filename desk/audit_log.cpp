#include "desk/audit_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/ansi.h"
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

bool AppendLog(const std::string& file, const std::string& reader, const std::string& uid,
               const std::vector<std::string>& lines, const std::string& outcome) {
  char when[32];
  time_t now = time(nullptr);
  struct tm tm {};
  localtime_r(&now, &tm);
  strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S%z", &tm);
  std::vector<std::string> row = {when, reader, uid};
  row.insert(row.end(), lines.begin(), lines.end());
  row.push_back(outcome);
  // Control characters from a list or an argument are shown, never kept raw.
  for (std::string& cell : row) cell = LogCell(cell);
  const std::string text = CsvRow(row);
  // One write with O_APPEND, so rows never interleave or glue; a write cut
  // short (a full disk) is taken back, so no half row stays.
  int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  struct stat st {};
  const bool sized = fstat(fd, &st) == 0;
  const ssize_t n = write(fd, text.data(), text.size());
  const bool ok = n == static_cast<ssize_t>(text.size());
  if (!ok && n > 0 && sized && ftruncate(fd, st.st_size) != 0) {
    // Nothing more to do: the caller says the log could not be written.
  }
  return close(fd) == 0 && ok;
}

std::string LogCell(const std::string& text) { return Inert(ShowText(text)); }

bool ReadLog(const std::string& file, std::vector<LogEntry>* entries, std::string* why) {
  entries->clear();
  FILE* f = fopen(file.c_str(), "rb");
  if (!f) {
    if (errno == ENOENT) return true;
    *why = "cannot read " + file + " (" + strerror(errno) + ")";
    return false;
  }
  CsvReader reader(f, ',');
  std::vector<std::string> row;
  int got;
  while ((got = reader.Next(&row)) == 1) {
    if (row.size() != 7) continue;  // not a row this program wrote
    entries->push_back({row[2], {row[3], row[4], row[5]}, row[6]});
  }
  fclose(f);
  if (got < 0) *why = file + ": " + reader.error();
  return got == 0;
}

bool AuditLog::Record(const std::string& reader, const DeskRow& row) {
  // The log names what was written in a closest form.
  const std::string outcome = StateText(row);
  return AppendLog(file_, reader, row.uid, {row.lines[0], row.lines[1], row.lines[2]},
                   row.notes.empty() ? outcome : outcome + " (" + row.notes + ")");
}

bool AuditLog::Recall(std::vector<Recorded>* recorded, std::string* why) {
  recorded->clear();
  std::vector<LogEntry> entries;
  if (!ReadLog(file_, &entries, why)) return false;
  // The outcome in the words Record wrote it with, notes or none.
  auto says = [](const std::string& outcome, const std::string& words) {
    return outcome == words || outcome.rfind(words + " (", 0) == 0;
  };
  for (const LogEntry& e : entries) {
    Recorded r{e.uid, {e.lines[0], e.lines[1], e.lines[2]}};
    r.verified = says(e.outcome, StateText(RowState::kWritten, true, ""));
    r.written = r.verified || says(e.outcome, StateText(RowState::kWritten, false, ""));
    recorded->push_back(std::move(r));
  }
  return true;
}

}  // namespace desk
