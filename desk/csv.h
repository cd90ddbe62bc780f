// RFC 4180 comma-separated values: quoted fields may hold commas, quotes
// (doubled) and line breaks. Blank lines are skipped; a UTF-8 BOM is dropped.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Reads rows one at a time from a file, so that a list of any length costs
// one row's memory.
class CsvReader {
 public:
  // Reads `f` (not owned) from its current position, which is byte `offset`
  // of the file and the start of its line `line`.
  CsvReader(FILE* f, char delimiter, int line = 1, long offset = 0)
      : f_(f), delimiter_(delimiter), line_(line), pos_(offset) {}
  // Reads `text`, which outlives the reader, from its start.
  CsvReader(std::string_view text, char delimiter)
      : f_(nullptr), text_(text), delimiter_(delimiter), line_(1), pos_(0) {}
  // The next row that is not a blank line: 1 a row, 0 the end, -1 an error
  // (error() says which).
  int Next(std::vector<std::string>* fields);
  int line() const { return rowLine_; }            // the line the last row started on
  long offset() const { return rowStart_; }        // the byte it started at
  long position() const { return pos_; }           // the byte after it
  int nextLine() const { return line_; }           // the line after it
  const std::string& raw() const { return raw_; }  // the last row's bytes as read
  const std::string& error() const { return why_; }

 private:
  int Get();
  void Unget(int c);
  int Fail(const std::string& why);

  FILE* f_;
  std::string_view text_;  // read instead of f_ when that is null
  char delimiter_;
  int line_, rowLine_ = 1;
  long pos_, rowStart_ = 0;
  std::string raw_, why_;
};

// `lines` (optional) gets the file line each row starts on.
bool ParseCsv(const std::string& text, std::vector<std::vector<std::string>>* rows,
              std::string* why, char delimiter = ',', std::vector<int>* lines = nullptr);
// A file this program appends to, one record a line: `lines` gets each
// line (without its end) and its number. A last line without its end (a
// write cut off) is left out unless `keepLast`. False with `why` when the
// file is there but cannot be read; a file that is not there has no lines.
bool ReadLines(const std::string& file, std::vector<std::pair<int, std::string>>* lines,
               std::string* why, bool keepLast = false);
// The delimiter a file most likely uses: ';' when its first line has no ','
// but has ';' (spreadsheet exports in many locales), else ','.
char GuessDelimiter(const std::string& text);
