/*
 * Splits CSV text into rows through a small state machine that pulls one byte at a time, from a
 * file or from memory, and can put the last byte back. Each row's start offset, line and raw bytes
 * are recorded as it is read, so a caller can return to it later. ParseCsv runs that reader to the
 * end over a text in memory; ReadLines is separate and splits a file at '\n' with no regard to
 * quotes.
 */
#include "desk/csv.h"

#include <cerrno>
#include <cstring>

#include "base/platform_file.h"

char GuessDelimiter(const std::string& text) {
  std::string first = text.substr(0, text.find_first_of("\r\n"));
  return first.find(',') == std::string::npos && first.find(';') != std::string::npos ? ';' : ',';
}

int CsvReader::Get() {
  int c = EOF;
  if (f_)
    c = platform::GetByte(f_);
  else if (static_cast<size_t>(pos_) < text_.size())
    c = static_cast<unsigned char>(text_[pos_]);  // pos_ counts from the text's start
  if (c != EOF) {
    ++pos_;
    raw_ += static_cast<char>(c);
  }
  return c;
}

// Undoes the last Get in full, position and raw bytes included. EOF moved nothing in Get, so there
// is nothing to undo.
void CsvReader::Unget(int c) {
  if (c == EOF) return;
  if (f_) ungetc(c, f_);
  --pos_;
  raw_.pop_back();
}

int CsvReader::Fail(const std::string& why) {
  why_ = why;
  return -1;
}

int CsvReader::Next(std::vector<std::string>* row) {
  for (;;) {
    row->clear();
    // Set again after each blank line, so that the offset, line and raw bytes are those of the row
    // returned.
    raw_.clear();
    rowStart_ = pos_;
    rowLine_ = line_;
    std::string field;
    bool quoted = false, wasQuoted = false, any = false, ended = false;
    int c;
    while ((c = Get()) != EOF) {
      if (quoted) {
        if (c == '"') {
          // One byte of look-ahead tells a doubled quote from a closing one: "a""b" in quotes
          // gives a"b.
          const int d = Get();
          if (d == '"') {
            field += '"';
          } else {
            Unget(d);
            quoted = false;
          }
        } else {
          if (c == '\n') ++line_;
          field += static_cast<char>(c);
        }
        continue;
      }
      if (c == '"') {
        if (!field.empty() || wasQuoted)
          return Fail("line " + std::to_string(line_) + ": a quote inside an unquoted field");
        // `any` makes a line holding just "" a row with one empty field, not a blank line.
        quoted = wasQuoted = any = true;
      } else if (c == delimiter_) {
        row->push_back(std::move(field));
        field.clear();
        wasQuoted = false;
        any = true;
      } else if (c == '\r' || c == '\n') {
        if (c == '\r') {
          // CR LF counts as one line end; after a lone CR the byte belongs to the next row.
          const int d = Get();
          if (d != '\n') Unget(d);
        }
        ++line_;
        ended = true;
        break;
      } else {
        if (wasQuoted)
          return Fail("line " + std::to_string(line_) + ": text after a closing quote");
        field += static_cast<char>(c);
        any = true;
      }
    }
    if (quoted) return Fail("a quoted field is not closed");
    if (c == EOF && f_ && ferror(f_)) return Fail("it could not be read");
    if (!any && field.empty() && row->empty()) {
      if (!ended) return 0;
      continue;  // a blank line
    }
    // Also reached at the end of the file, so a last row without a line end still counts.
    row->push_back(std::move(field));
    return 1;
  }
}

bool ParseCsv(const std::string& text, std::vector<std::vector<std::string>>* rows,
              std::string* why, char delimiter, std::vector<int>* lines) {
  rows->clear();
  if (lines) lines->clear();
  const size_t skip = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  if (text.size() == skip) return true;
  CsvReader reader(std::string_view(text).substr(skip), delimiter);
  std::vector<std::string> row;
  int got;
  while ((got = reader.Next(&row)) == 1) {
    rows->push_back(row);
    if (lines) lines->push_back(reader.line());
  }
  // Rows read before the error stay in `rows`.
  if (got < 0) *why = reader.error();
  return got == 0;
}

bool ReadLines(const std::string& file, std::vector<std::pair<int, std::string>>* lines,
               std::string* why, bool keepLast) {
  lines->clear();
  FILE* f = platform::OpenFile(file, "rb");
  if (!f) {
    if (errno == ENOENT) return true;
    *why = "cannot read " + file + " (" + strerror(errno) + ")";
    return false;
  }
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  const bool failed = ferror(f);
  fclose(f);
  if (failed) {
    *why = "cannot read " + file;
    return false;
  }
  int number = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    ++number;
    if (end == std::string::npos) {
      if (!keepLast) break;
      end = text.size();
    }
    lines->emplace_back(number, text.substr(at, end - at));
    at = end + 1;
  }
  return true;
}
