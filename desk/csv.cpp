#include "desk/csv.h"

char GuessDelimiter(const std::string& text) {
  std::string first = text.substr(0, text.find_first_of("\r\n"));
  return first.find(',') == std::string::npos && first.find(';') != std::string::npos ? ';' : ',';
}

bool ParseCsv(const std::string& text, std::vector<std::vector<std::string>>* rows,
              std::string* why, char delimiter, std::vector<int>* lines) {
  rows->clear();
  if (lines) lines->clear();
  int rowLine = 1;
  size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false, wasQuoted = false, any = false;
  int line = 1;
  auto endField = [&] {
    row.push_back(field);
    field.clear();
    wasQuoted = false;
  };
  auto endRow = [&] {
    endField();
    if (!(row.size() == 1 && row[0].empty() && !any)) {
      rows->push_back(row);
      if (lines) lines->push_back(rowLine);
    }
    row.clear();
    any = false;
  };
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        if (c == '\n') ++line;
        field += c;
      }
      continue;
    }
    if (c == '"') {
      if (!field.empty() || wasQuoted) {
        *why = "line " + std::to_string(line) + ": a quote inside an unquoted field";
        return false;
      }
      quoted = wasQuoted = any = true;
    } else if (c == delimiter) {
      endField();
      any = true;
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      endRow();
      ++line;
      rowLine = line;
    } else {
      if (wasQuoted) {
        *why = "line " + std::to_string(line) + ": text after a closing quote";
        return false;
      }
      field += c;
      any = true;
    }
  }
  if (quoted) {
    *why = "a quoted field is not closed";
    return false;
  }
  if (any || !field.empty() || !row.empty()) endRow();
  return true;
}
