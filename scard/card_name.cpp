/*
 * Puts words to an ATR from two sources: a built-in table keyed by the two card name bytes inside
 * the ATR, and a text list of ATR patterns read line by line from disk. CardSentences runs both on
 * the same digits and joins what they find. Digits brings hex text to upper case without spaces,
 * so list lines and ATRs compare character by character.
 */
#include "scard/card_name.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "scard/sc_cardmgr.h"

namespace scard {

namespace {

// Card names of the PC/SC storage card table that contactless tags carry.
const struct {
  uint16_t code;
  const char* name;
} kNames[] = {
    {0x0001, "MIFARE Classic 1K"},
    {0x0002, "MIFARE Classic 4K"},
    {0x0003, "MIFARE Ultralight / NTAG (Type 2)"},
    {0x0026, "MIFARE Mini"},
    {0x003A, "MIFARE Ultralight C (Type 2)"},
    {0x003D, "MIFARE Ultralight EV1 (Type 2)"},
};

std::string Digits(const std::string& s) {
  std::string out;
  for (char c : s)
    if (!isspace(static_cast<unsigned char>(c)))
      out += static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return out;
}

// The list's patterns: hex digits, '.' for any digit and [..] for a choice.
bool Matches(const std::string& pattern, const std::string& hex) {
  // i walks the ATR and p the pattern. A [..] group moves p to its ']' but uses up one digit:
  // "3B8[0F]." fits 3B8F1, with F from the group and 1 for the dot.
  size_t i = 0;
  for (size_t p = 0; p < pattern.size(); ++p, ++i) {
    if (i >= hex.size()) return false;
    char c = pattern[p];
    if (c == '[') {
      size_t end = pattern.find(']', p);
      if (end == std::string::npos) return false;
      if (pattern.substr(p + 1, end - p - 1).find(hex[i]) == std::string::npos) return false;
      p = end;
    } else if (c != '.' && c != hex[i]) {
      return false;
    }
  }
  // Digits left over mean no match, so a pattern that is only the start of the ATR does not fit.
  return i == hex.size();
}

}  // namespace

std::string StorageCardName(const uint8_t* atr, size_t n) {
  // Historical bytes 80 4F 0C, the PC/SC RID A0 00 00 03 06, the standard,
  // then the card name: after TS, T0 and TD1, TD2 of "3B 8F 80 01".
  static const uint8_t kHead[] = {0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F,
                                  0x0C, 0xA0, 0x00, 0x00, 0x03, 0x06};
  // The name bytes sit at 13 and 14, so at least 12 + 3 = 15 bytes are needed; byte 12, the
  // standard, is not compared.
  if (n < sizeof kHead + 3) return "";
  for (size_t i = 0; i < sizeof kHead; ++i)
    if (atr[i] != kHead[i]) return "";
  const uint16_t code = static_cast<uint16_t>(atr[13] << 8 | atr[14]);
  for (const auto& e : kNames)
    if (e.code == code) return e.name;
  // A code outside the table is still told by its bytes: FF 88 gives "storage card FF 88".
  char buf[48];
  snprintf(buf, sizeof buf, "storage card %02X %02X", atr[13], atr[14]);
  return buf;
}

std::string AtrListDescription(const std::string& atrHex, const char* list) {
  FILE* f = fopen(list, "r");
  if (!f) return "";
  const std::string hex = Digits(atrHex);
  std::string out, line;
  bool inEntry = false, found = false;
  char buf[1024];
  while (fgets(buf, sizeof buf, f)) {
    line = buf;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // A blank line or a comment closes an entry. Once descriptions were found the reading stops
    // there, so only the first entry that yields any counts.
    if (line.empty() || line[0] == '#') {
      if (found) break;
      inEntry = false;
      continue;
    }
    if (line[0] == '\t') {
      if (!inEntry) continue;
      found = true;
      // substr(1) drops the leading tab.
      out += (out.empty() ? "" : "; ") + line.substr(1);
      continue;
    }
    if (found) break;
    inEntry = Matches(Digits(line), hex);
  }
  fclose(f);
  return out;
}

std::string CardSentences(const std::string& atrHex, const char* list) {
  const std::string hex = Digits(atrHex);
  std::vector<uint8_t> atr(hex.size() / 2);
  HexToBytes(atr.data(), hex.c_str(), static_cast<int>(hex.size()));
  std::string out;
  const std::string name = StorageCardName(atr.data(), atr.size());
  if (!name.empty()) out += " Card: " + name + ".";
  const std::string known = AtrListDescription(hex, list);
  if (!known.empty()) out += " Known as: " + known + ".";
  return out;
}

}  // namespace scard
