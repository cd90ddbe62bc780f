// The desk's journal: one line per change of a row (a claim before its
// first page, what it came to, an edit, a skip, a void), appended beside
// the list. Unlike the audit log, which is for people and matched by text,
// it names each row by its line and its content, so a reopen restores every
// state and every edit exactly.
#pragma once

#include <string>
#include <vector>

#include "desk/desk_model.h"

namespace desk {

// A row's content as the list has it, before any edit: the journal's check
// that a line still holds the same row.
std::string RowOrigin(const std::vector<std::string>& fields);
// The list as a whole, by its rows' lines and content: while it is the
// same, a line names the same row; once it changed, rows are found again by
// their content.
std::string ListVersion(const std::vector<DeskRow>& rows);

// One line of the journal. `claim` is the first: the row is being written
// onto `uid`; a claim that nothing settled afterwards is a write that was cut
// off (the desk was killed or the machine stopped).
struct JournalEntry {
  bool claim = false;
  int line = 0;
  std::string origin;
  RowState state = RowState::kWaiting;
  bool verified = false;
  std::string uid;
  std::string lines[3];
  std::string reason;
  std::string version;  // the list's (ListVersion) that `line` refers to; empty: not known
  std::string columns;  // the lines' columns (ColumnsText); empty: not known
};

// The columns of lines 1 to 3 as the journal keeps them ("1,2,3", from 1),
// and back; false for a text that names no three columns.
std::string ColumnsText(const int columns[3]);
bool ColumnsFrom(const std::string& text, int columns[3]);

// The entry for a row as it stands, in the list of `version`, its lines
// from `columns` (ColumnsText).
JournalEntry EntryOf(const DeskRow& row, const std::string& version, const std::string& columns,
                     bool claim = false, const std::string& uid = "");

// Appends one entry with one write; false with `why` when it could not be
// kept whole (a write cut short is taken back).
bool AppendJournal(const std::string& file, const JournalEntry& entry, std::string* why);
// Several entries in one write: all of them are kept or none.
bool AppendJournal(const std::string& file, const std::vector<JournalEntry>& entries,
                   std::string* why);

// The entries, oldest first. A line that cannot be read is named in
// `skipped` and left out; a last line without its end (a write cut off) is
// left out quietly. False with `why` when the file is there but cannot be
// opened; a journal that is not there has no entries.
bool ReadJournal(const std::string& file, std::vector<JournalEntry>* entries,
                 std::vector<std::string>* skipped, std::string* why);

}  // namespace desk
