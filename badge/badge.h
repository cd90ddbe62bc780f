// Turning three badge lines into the tag's page commands.
#pragma once

#include <string>
#include <vector>

// ",line1,line2,line3," as Windows-1252 bytes.
std::string ComposeBadgeText(const std::string& l1, const std::string& l2, const std::string& l3);
// The data hex text: each character's code; characters without one drop out.
std::string EncodeBadgeText(const std::string& text);
// The characters of ANSI text that have no code, in their order: the badge
// leaves them out.
std::u32string CharsWithoutCode(const std::string& text);
// One UPDATE BINARY command per page from page 4, the last page filled with
// FE 00 00 when the data does not end on a page boundary.
std::vector<std::string> PageCommands(const std::string& dataHex);

constexpr int kLineLimits[3] = {17, 22, 22};

// Words for a page the tag did not take: no answer (`failure` holds the
// runner's text) or a status word other than 9000.
std::string PageNotWrittenText(int page, bool answered, int statusWord, const std::string& failure);

int CharCodeRowCount();
const char* CharCodeRowChar(int row);
