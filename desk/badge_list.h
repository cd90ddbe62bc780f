// A list of badges from a spreadsheet's export, for corvane-cli batch and the
// badge desk alike: the file's encoding and delimiter, a header and the
// columns picked from it, and every row checked before anything is written,
// each with the line of the file it came from.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/platform_file.h"
#include "desk/csv.h"

namespace desk {

// Checks a badge's three UTF-8 lines as they go onto a tag; `ansi` gets them
// in Windows-1252, a character without a badge code in its closest form.
// One with no such form is refused unless `drop`; `notes` (optional) gets
// what was replaced and left out, per line. `label` names a line in the
// words ("line", or "column" for a list).
// `dropHint` says how the user leaves such a character out where the words
// are shown.
// Every line's problem is named, not just the first (see JoinProblems).
bool CheckBadgeLines(const std::string utf8[3], std::string ansi[3], std::string* notes,
                     std::string* why, const std::string& label, bool drop = false,
                     const std::string& dropHint = "--drop leaves it out");
// The same, each problem on its own ({} when the lines can be written).
std::vector<std::string> BadgeLineProblems(const std::string utf8[3], std::string ansi[3],
                                           std::string* notes, const std::string& label,
                                           bool drop = false,
                                           const std::string& dropHint = "--drop leaves it out");
// A row's problems as one text: one as it is, several as sentences.
std::string JoinProblems(const std::vector<std::string>& problems);
// "has 2 columns, not 3" for a row with fewer columns than the picked ones
// need, "" when it has them.
std::string ColumnsProblem(int have, const int picked[3]);
// A row's line k (0 to 2) from its picked column; a column the row lacks
// reads as empty.
const std::string& PickedLine(const std::vector<std::string>& fields, const int picked[3], int k);

struct ListOptions {
  bool header = false;  // the first row names the columns
  // The three columns by header name (implies a header); none: the first
  // three, whatever else a row has.
  std::vector<std::string> columns;
  char delimiter = 0;  // 0: guessed from the first line
  bool drop = false;   // leave out what has no badge code and no close form
  // Read from a private copy taken at the start, so that every pass sees the
  // rows the first one checked, whatever happens to the file meanwhile.
  bool fixed = false;
};

struct BadgeRow {
  int line = 0;                     // where the row starts in the file
  long offset = 0;                  // its byte in the file as read (see BadgeFile)
  bool blank = false;               // the three lines are empty (the other columns may not be)
  std::vector<std::string> fields;  // the row as the file has it
  std::string problem;              // why it cannot be written ("" when it can)
};

struct BadgeList {
  std::vector<std::string> header;  // the file's first row, when it is a header
  int picked[3] = {0, 1, 2};        // the columns of lines 1 to 3
  std::vector<BadgeRow> rows;
  // The rows that cannot be written and are not blank.
  int Problems() const;
  // Line k (0 to 2) of a row's badge, UTF-8: its picked column ("" when
  // the row lacks it).
  const std::string& Line(const BadgeRow& row, int k) const {
    return PickedLine(row.fields, picked, k);
  }
};

// A list read row by row from its file, as often as needed: once to check it
// and once to write it, so that a long list costs no more memory than a
// short one.
class BadgeFile {
 public:
  BadgeFile() = default;
  BadgeFile(const BadgeFile&) = delete;
  BadgeFile& operator=(const BadgeFile&) = delete;
  ~BadgeFile();

  // "-" is standard input. Standard input and UTF-16 are copied, as UTF-8,
  // to a temporary file first. False with `why` when the file as a whole
  // cannot be read (not there, broken UTF-16, a column name not in the
  // header).
  bool Open(const std::string& path, const ListOptions& options, std::string* why);
  // The same from bytes already read.
  bool OpenBytes(const std::string& bytes, const ListOptions& options, std::string* why);

  // Back to the first row after the header.
  bool Rewind();
  // The next row, checked: 1 a row, 0 the end, -1 the file cannot be read
  // on (not UTF-8, a broken quote) with `why`.
  int Next(BadgeRow* row, std::string* why);
  // On from a row's place (its offset and line) instead.
  bool Seek(long offset, int line);
  // A row read again from its place, for naming it after the list moved
  // on; the pass goes on after it.
  bool Reread(BadgeRow* row);

  const std::vector<std::string>& header() const { return list_.header; }
  // Line k (0 to 2) of a row's badge, UTF-8: its picked column.
  const std::string& Line(const BadgeRow& row, int k) const { return list_.Line(row, k); }
  const BadgeList& shape() const { return list_; }  // the header and picked columns
  char delimiter() const { return delimiter_; }     // as given or guessed

  // With `fixed`: whether the list's file no longer holds the row last read
  // as it was copied (the file was edited since). Standard input never
  // changes.
  bool SourceChanged() const;

 private:
  void Close();
  // Reads `in` in place, or (standard input, UTF-16) copies it as UTF-8 to
  // a temporary file first; `in` is closed unless it is standard input.
  bool OpenStream(FILE* in, bool standardInput, const ListOptions& options, std::string* why);
  bool Start(const ListOptions& options, std::string* why);
  void Check(BadgeRow* row) const;

  FILE* f_ = nullptr;
  // With `fixed`, the file the copy came from, to see whether it changed.
  platform::WatchedFile source_;
  bool sourceInPlace_ = false;  // the copy is byte for byte (not UTF-16)
  long long sourceSize_ = 0, sourceTime_ = 0;
  std::string bytes_;  // what an in-memory file reads
  char delimiter_ = ',';
  bool drop_ = false;
  int firstLine_ = 1;
  long first_ = 0;  // the first row after the header
  BadgeList list_;  // its header and picked columns; no rows
  std::unique_ptr<CsvReader> reader_;
};

// Reads the file's bytes into rows. False with `why` when the file as a whole
// cannot be read (not UTF-8, a broken quote, a column name not in the header).
bool ReadBadgeList(const std::string& bytes, const ListOptions& options, BadgeList* list,
                   std::string* why);

// Why a list cannot be read, in words with its name, and for a file that is
// not UTF-8 the command that converts a spreadsheet's export.
std::string UnreadableText(const std::string& file, const std::string& why);

// Every row of an open list, from where it stands.
bool ReadBadgeList(BadgeFile& file, BadgeList* list, std::string* why);

// "1 column", "2 columns": a count with its noun.
std::string Count(int n, const char* noun);

}  // namespace desk
