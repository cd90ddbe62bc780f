// RFC 4180 comma-separated values: quoted fields may hold commas, quotes
// (doubled) and line breaks. Blank lines are skipped; a UTF-8 BOM is dropped.
#pragma once

#include <string>
#include <vector>

bool ParseCsv(const std::string& text, std::vector<std::vector<std::string>>* rows,
              std::string* why, char delimiter = ',');
// The delimiter a file most likely uses: ';' when its first line has no ','
// but has ';' (spreadsheet exports in many locales), else ','.
char GuessDelimiter(const std::string& text);
