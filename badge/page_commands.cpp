/*
 * Builds a badge's comma-separated text, encodes it as hex and cuts the hex into write commands of
 * four bytes, one per page.
 */
#include <cstdio>

#include "badge/badge.h"
#include "badge/badge_writer.h"
#include "base/ansi.h"

namespace badge {

std::string ComposeBadgeText(const std::string& l1, const std::string& l2, const std::string& l3) {
  return "," + l1 + "," + l2 + "," + l3 + ",";
}

std::string EncodeBadgeText(const std::string& text) {
  std::string hex;
  // A character without a code adds nothing here; CharsWithoutCode finds those.
  for (char c : text) hex += CharCode(std::string(1, c));
  return hex;
}

std::u32string CharsWithoutCode(const std::string& text) {
  std::u32string out;
  for (char c : text)
    if (CharCode(std::string(1, c)).empty())
      out += base::AnsiToUnicode(static_cast<unsigned char>(c));
  return out;
}

std::vector<std::string> PageCommands(const std::string& dataHex) {
  static const char kFill[] = "FE000000";
  std::vector<std::string> commands;
  size_t n = dataHex.size(), pos = 0, fill = 0;
  // n is unsigned: without n > 0, empty data would wrap n - 1 to a huge value and write pages.
  for (unsigned page = badge::kStartPage; n > 0 && pos < n - 1; ++page) {
    char head[16];
    char digits[8];
    snprintf(digits, sizeof digits, "%x", page);
    snprintf(head, sizeof head, page < 16 ? "FFD6000%s04" : "FFD600%s04", digits);
    std::string cmd = head;
    // A short last page is filled up from kFill: 10 digits make two pages, the second ending in
    // FE0000.
    for (int i = 0; i < 8; ++i, ++pos) cmd += pos < n ? dataHex[pos] : kFill[fill++];
    commands.push_back(cmd);
  }
  return commands;
}

}  // namespace badge
