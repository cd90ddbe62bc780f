// Turning three badge lines into the tag's page commands.
#pragma once

#include <string>
#include <vector>

namespace badge {

// ",line1,line2,line3," as Windows-1252 bytes.
std::string ComposeBadgeText(const std::string& l1, const std::string& l2, const std::string& l3);
// The data hex text: each character's code; characters without one drop out.
std::string EncodeBadgeText(const std::string& text);
// The characters of ANSI text that have no code, in their order: the badge
// leaves them out.
std::u32string CharsWithoutCode(const std::string& text);
// One UPDATE BINARY command per page from the start page, the last page filled with
// FE 00 00 when the data does not end on a page boundary.
std::vector<std::string> PageCommands(const std::string& dataHex);

constexpr int kLineLimits[3] = {17, 22, 22};

// The code of a character's Windows-1252 byte on the tag, as hex; "" when the
// code table has none.
std::string CharCode(const std::string& ch);
int CharCodeRowCount();
const char* CharCodeRowChar(int row);

}  // namespace badge
