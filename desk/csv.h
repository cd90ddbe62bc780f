// RFC 4180 comma-separated values: quoted fields may hold commas, quotes
// (doubled) and line breaks. Blank lines are skipped; a UTF-8 BOM is dropped.
#pragma once

#include <string>
#include <vector>

// `lines` (optional) gets the file line each row starts on.
bool ParseCsv(const std::string& text, std::vector<std::vector<std::string>>* rows,
              std::string* why, char delimiter = ',', std::vector<int>* lines = nullptr);
// The delimiter a file most likely uses: ';' when its first line has no ','
// but has ';' (spreadsheet exports in many locales), else ','.
char GuessDelimiter(const std::string& text);
