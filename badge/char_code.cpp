/*
 * Maps each character a badge can hold to the hex digits that stand for it on the tag. One table
 * is the source for everything here: compile-time checks fix its row count and its one-byte keys,
 * and the row functions read it directly. CharCode builds an index by byte from it on the first
 * call and answers from that afterwards.
 */
#include <array>

#include "badge/badge.h"

namespace badge {

namespace {

struct CodeRow {
  const char* ch;
  // Hex digits, two for each byte on the tag: A gives 41 but ä gives C3A4, so one character may
  // take two bytes.
  const char* code;
};

// Keys are Windows-1252 bytes; the German letters go onto the tag as UTF-8.
constexpr CodeRow kCodeTable[] = {
    {"0", "30"},      {"1", "31"},      {"2", "32"},      {"3", "33"},      {"4", "34"},
    {"5", "35"},      {"6", "36"},      {"7", "37"},      {"8", "38"},      {"9", "39"},
    {"A", "41"},      {"B", "42"},      {"C", "43"},      {"D", "44"},      {"E", "45"},
    {"F", "46"},      {"G", "47"},      {"H", "48"},      {"I", "49"},      {"J", "4A"},
    {"K", "4B"},      {"L", "4C"},      {"M", "4D"},      {"N", "4E"},      {"O", "4F"},
    {"P", "50"},      {"Q", "51"},      {"R", "52"},      {"S", "53"},      {"T", "54"},
    {"U", "55"},      {"V", "56"},      {"W", "57"},      {"X", "58"},      {"Y", "59"},
    {"Z", "5A"},      {"a", "61"},      {"b", "62"},      {"c", "63"},      {"d", "64"},
    {"e", "65"},      {"f", "66"},      {"g", "67"},      {"h", "68"},      {"i", "69"},
    {"j", "6A"},      {"k", "6B"},      {"l", "6C"},      {"m", "6D"},      {"n", "6E"},
    {"o", "6F"},      {"p", "70"},      {"q", "71"},      {"r", "72"},      {"s", "73"},
    {"t", "74"},      {"u", "75"},      {"v", "76"},      {"w", "77"},      {"x", "78"},
    {"y", "79"},      {"z", "7A"},      {",", "2C"},      {"\xE4", "C3A4"}, {"\xC4", "C384"},
    {"\xF6", "C3B6"}, {"\xD6", "C396"}, {"\xFC", "C3BC"}, {"\xDC", "C39C"}, {"\xDF", "C39F"},
    {" ", "20"},      {":", "3A"},      {".", "2E"},      {"&", "26"},      {"@", "40"},
    {"#", "23"},      {"$", "24"},      {"%", "25"},      {"+", "2B"},      {"-", "2D"},
    {"=", "3D"},      {"_", "5F"},      {"/", "2F"},      {"\\", "5C"},     {"~", "7E"},
    {"^", "5E"},      {"?", "3F"},      {"!", "21"},      {"*", "2A"},      {"(", "28"},
    {")", "29"},      {"\"", "22"},     {"'", "27"},      {";", "3B"},      {"<", "3C"},
    {">", "3E"},      {"[", "5B"},      {"]", "5D"},      {"{", "7B"},      {"}", "7D"},
    {"|", "7C"},
};
static_assert(sizeof kCodeTable / sizeof kCodeTable[0] == 101);
// A key of two bytes would be indexed by its first byte alone and answer for the wrong character.
constexpr bool OneByteEach() {
  for (const CodeRow& row : kCodeTable)
    if (!row.ch[0] || row.ch[1]) return false;
  return true;
}
static_assert(OneByteEach(), "CharCode looks rows up by their one byte");

}  // namespace

int CharCodeRowCount() { return sizeof kCodeTable / sizeof kCodeTable[0]; }
// `row` is used unchecked and must be from 0 to CharCodeRowCount() - 1.
const char* CharCodeRowChar(int row) { return kCodeTable[row].ch; }

std::string CharCode(const std::string& ch) {
  // A row matches when its character text begins with the given text. Every
  // row holds one byte, so the match is a look-up by that byte; the table is
  // asked once per character of every badge.
  static const auto byByte = [] {
    std::array<const char*, 256> t{};
    for (const CodeRow& row : kCodeTable) {
      // Where char is signed, \xE4 would be -28; the cast makes it index 228.
      const auto b = static_cast<unsigned char>(row.ch[0]);
      // The first row for a byte wins, as in a search from the top.
      if (!t[b]) t[b] = row.code;
    }
    return t;
  }();
  // Empty text begins every row, so the first row answers, with 30.
  if (ch.empty()) return kCodeTable[0].code;
  // No row is longer than one byte, so longer text matches none.
  if (ch.size() > 1) return "";
  const char* code = byByte[static_cast<unsigned char>(ch[0])];
  return code ? code : "";
}

}  // namespace badge
