// The badge desk's rows and where the desk stands in them: a plain model,
// shown by the desk's window and tested without one.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "desk/badge_list.h"

namespace desk {

enum class RowState {
  kWaiting,    // to be written
  kWritten,    // written and verified (or written, when verifying was off)
  kFailed,     // tried; `reason` says why
  kSkipped,    // passed over by the user
  kCannot,     // cannot be written as it stands (too long, a comma...): `reason`
  kBlank,      // all its cells are empty
  kCheckedIn,  // came without needing a tag (kept last year's badge)
  kWriting,    // another desk sharing the list is writing it: `reason` names that desk
};

struct DeskRow {
  int line = 0;                     // where it starts in the file
  std::vector<std::string> fields;  // the row as the file has it (edits included)
  std::string lines[3];             // the badge's lines, UTF-8
  RowState state = RowState::kWaiting;
  std::string reason;  // why it failed or cannot be written
  std::string notes;   // characters written in a closest form
  std::string uid;     // the tag it went onto
  bool verified = false;
  std::string origin;  // the row as the list has it (RowOrigin), edits aside
};

// A badge kept before (see DeskStore), as the desk takes it back. A store
// that names rows (`line` > 0) gives each change of a row, and the last one
// stands; one that does not gives written badges, matched by their lines.
struct Recorded {
  std::string uid;
  std::string lines[3];  // in the store's form (as they stand, edits included)
  bool written = false;
  bool verified = false;
  int line = 0;        // the row's line in the list; 0: matched by its lines
  std::string origin;  // the row as the list had it (RowOrigin)
  RowState state = RowState::kWaiting;
  std::string reason;
  bool claim = false;   // a write began on `uid` and nothing settled it
  std::string version;  // the list's that `line` refers to (ListVersion); empty: not known
  std::string columns;  // the lines' columns then (ColumnsText); empty: not known
};

struct DeskCounts {
  int rows = 0;  // rows that are not blank
  int written = 0, failed = 0, skipped = 0, cannot = 0, waiting = 0, checkedIn = 0;
  int writing = 0;  // being written at other desks
};

class DeskModel {
 public:
  // Reads the list (see BadgeFile). False with `why` when the file as a
  // whole cannot be read.
  bool Load(const std::string& path, const ListOptions& options, std::string* why);
  bool LoadBytes(const std::string& bytes, const ListOptions& options, std::string* why);
  // Marks the rows a store kept as written (a reopened desk): a row matches
  // an entry written with the same three lines, in the store's form
  // (`kept`), one entry per row. Returns how many rows it marked.
  int ApplyRecorded(const std::vector<Recorded>& entries,
                    const std::function<std::string(const std::string&)>& kept);
  // Each row known by its cell in `column` (a header's name, or a number
  // from 1) instead of its line and content. False with `why` when there is
  // no such column or two rows hold the same key.
  bool KeyBy(const std::string& column, std::string* why);
  // Restores rows from a store that names them: each row's state, edit and
  // tag as its last entry left them. Entries of another version of the list
  // find their rows by content, each of that version's rows one of today's:
  // two copies of a row stay two. A row no longer in the list (its line
  // holds other content, and no other line holds it) is named in
  // `unmatched`. Returns how many rows it restored.
  // `keepEdits` false: lines stay as the columns give them.
  int ApplyRows(const std::vector<Recorded>& entries, std::vector<std::string>* unmatched,
                bool keepEdits = true);

  const std::vector<DeskRow>& rows() const { return rows_; }
  const std::vector<std::string>& header() const { return header_; }
  const int* picked() const { return picked_; }            // the columns of lines 1 to 3
  const std::string& version() const { return version_; }  // ListVersion of the rows
  // How many columns the list has: its header's or its widest row's.
  int ColumnCount() const;
  // Lines 1 to 3 from other columns, every row checked again; only while no
  // row is written. False with `why` otherwise.
  bool Pick(const int columns[3], std::string* why);
  int current() const { return current_; }  // -1: nothing left to write
  DeskCounts Counts() const;

  // The current row's badge as it goes onto the tag: Windows-1252 lines
  // and page commands. False when there is no current row.
  bool Badge(std::string ansi[3], std::vector<std::string>* pages) const;

  // The user's moves. Each returns false when it does not apply.
  // None of them changes a written row: only Void does.
  bool Skip();           // the current row is skipped; on to the next
  bool Back();           // the row before the current one still to write
  bool Select(int row);  // a row still to write becomes current
  // A written row goes back to waiting, on purpose (its badge is lost, or
  // its tag is written over); `uid` gets the tag it had.
  bool Void(int row, std::string* uid);
  // A row not written is marked as checked in without a tag.
  bool CheckIn(int row);
  // Rows whose cells hold every word of `query` (FindWords: case and
  // accents aside), in list order, at most `limit`.
  std::vector<int> Find(const std::string& query, size_t limit = 500) const;
  // New lines for a row not yet written; it is checked again and can then
  // be written (or is marked as what it cannot be). False with `why` when
  // the row is written already.
  bool Edit(int row, const std::string utf8[3], std::string* why);

  // What a tag came to. A written row moves the desk on; a failed one stays
  // current, for the next tag.
  void Written(int row, const std::string& uid, bool verified);
  void Failed(int row, const std::string& uid, const std::string& reason);
  // The UIDs already written (this run and the log's), for never writing a
  // tag twice.
  const std::set<std::string>& WrittenUids() const { return uids_; }
  // Which row a UID holds, -1 when none.
  int RowOfUid(const std::string& uid) const;

  // The rows to do again, as a list for a spreadsheet with the file's
  // header: those that failed and those that cannot be written, each with
  // why in a last column (`reason`'s words; empty: the row's reason). UTF-8
  // with a byte order mark and CRLF line ends; it reads back as a list.
  std::string FailedCsv(const std::function<std::string(const DeskRow&)>& reason = {}) const;

 private:
  bool Take(BadgeFile& file, const ListOptions& options, std::string* why);
  void Check(DeskRow* row) const;
  void Shape(DeskRow* row) const;  // its lines from the picked columns, checked
  bool Writable(int row) const;
  bool ToWrite(int row) const;  // can be written and is not
  void MakeKeys() const;        // each row folded for Find, unless made
  // An edit's lines into the row's cells of the picked columns.
  void SetLines(DeskRow* row, const std::string lines[3]);
  void MoveOn(int from);
  // Each entry's row (ApplyRows), -1 for a row no longer in the list.
  std::vector<int> RowsOf(const std::vector<Recorded>& entries) const;

  std::vector<DeskRow> rows_;
  std::string version_;
  std::vector<std::string> header_;
  int picked_[3] = {0, 1, 2};
  bool drop_ = false;
  int current_ = -1;
  // A row taken out of turn (Select) is written, then the desk goes on from
  // the row that was current before it.
  int resume_ = -1;
  std::set<std::string> uids_;
  mutable std::vector<std::string> keys_;  // each row folded for Find, made at the first
};

}  // namespace desk
